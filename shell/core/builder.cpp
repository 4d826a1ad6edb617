#include "shell/builder.h"

#include "app_core.h"
#include "shell_commands.h"

namespace shell {

struct Builder::Parts {
  CommandHandler command_handler;
  std::vector<std::unique_ptr<Service>> services;
  std::vector<MenuEventHandler> menu_handlers;
  SetupHandler setup_handler;
  std::vector<WindowEventHandler> window_handlers;
  BackendLoader load_backend;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->command_handler = std::move(handler);
  return *this;
}
Builder& Builder::service(std::unique_ptr<Service> service) {
  parts_->services.push_back(std::move(service));
  return *this;
}
Builder& Builder::on_menu_event(MenuEventHandler handler) {
  parts_->menu_handlers.push_back(std::move(handler));
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  parts_->setup_handler = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_handlers.push_back(std::move(handler));
  return *this;
}
Builder& Builder::backend(std::shared_ptr<detail::Backend> backend) {
  parts_->load_backend = [backend]() -> Result<std::shared_ptr<detail::Backend>> {
    return backend;
  };
  return *this;
}
Builder& Builder::backend_loader(BackendLoader load) {
  parts_->load_backend = std::move(load);
  return *this;
}

namespace {

std::vector<std::string> page_scripts(const ApplicationContext& context, const std::string& key) {
  std::vector<std::string> scripts;
  if (!context.config.with_global_page_interface) return scripts;
  static constexpr std::string_view placeholder = "__SHELL_INVOKE_KEY__";
  for (auto script : context.page_scripts) {
    std::string text(script);
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at)) {
      std::string literal = "\"" + key + "\"";
      text.replace(at, placeholder.size(), literal);
      at += literal.size();
    }
    scripts.push_back(std::move(text));
  }
  return scripts;
}

}  // namespace

std::expected<App, BuildStop> Builder::build(ApplicationContext context) {
  if (!parts_->load_backend) return std::unexpected(BuildStop{101, "no desktop backend"});
  auto core = std::make_shared<detail::AppCore>();
  core->self = core;
  core->main_thread = std::this_thread::get_id();
  core->context = std::move(context);
  core->invoke_key = detail::new_invoke_key();
  core->page_setup.scripts = page_scripts(core->context, core->invoke_key);
  core->command_handler = std::move(parts_->command_handler);
  core->menu_handlers = std::move(parts_->menu_handlers);
  core->setup_handler = std::move(parts_->setup_handler);
  core->window_handlers = std::move(parts_->window_handlers);
  App app(core);

  // Services start first, in the order added: a launch that hands over to a running
  // instance ends here, before the backend is loaded or any window exists.
  for (auto& service : parts_->services) {
    Service* started = service.get();
    core->services.push_back(std::move(service));
    core->services_by_type[std::type_index(typeid(*started))] = started;
    auto outcome = started->start(app);
    if (!outcome) return std::unexpected(BuildStop{101, outcome.error().message});
    if (*outcome) return std::unexpected(BuildStop{**outcome, ""});
  }
  auto backend = parts_->load_backend();
  if (!backend) return std::unexpected(BuildStop{101, backend.error().message});
  core->backend = std::move(*backend);
  if (auto ready = core->backend->init(*core); !ready) {
    return std::unexpected(BuildStop{101, ready.error().message});
  }
  // From here on posts wake the loop; this drains what the services queued until now.
  core->awake_backend = core->backend.get();
  core->backend->wake();
  return app;
}

}  // namespace shell
