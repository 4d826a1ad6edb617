#include "shell/app.h"

#include <cstdio>
#include <iostream>

#include "app_core.h"
#include "page_events.h"
#include "shell/detail/run.h"
#include "shell/os.h"

namespace shell {

using detail::AppCore;
using detail::WindowId;

std::optional<Window> App::get_webview_window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mutex);
  for (const auto& [id, record] : core_->windows) {
    if (record.label == label) return Window(core_, id, record.label);
  }
  return std::nullopt;
}

std::vector<Window> App::webview_windows() const {
  std::lock_guard lock(core_->windows_mutex);
  std::vector<Window> all;
  for (const auto& [id, record] : core_->windows) all.emplace_back(core_, id, record.label);
  return all;
}

Result<Window> App::create_window(const WindowOptions& options) const {
  auto core = core_;
  return core->on_main<Window>([core, options]() -> Result<Window> {
    if (options.label.empty()) return fail("a window needs a label");
    WindowId id = 0;
    {
      std::lock_guard lock(core->windows_mutex);
      for (const auto& [other, record] : core->windows) {
        if (record.label == options.label) {
          return fail("a window with label `" + options.label + "` already exists");
        }
      }
      id = core->next_window_id++;
      core->windows.emplace(id, detail::WindowRecord{id, options.label});
    }
    if (auto created = core->backend->create_window(id, options, core->page_setup); !created) {
      std::lock_guard lock(core->windows_mutex);
      core->windows.erase(id);
      return std::unexpected(created.error());
    }
    Window window(core, id, options.label);
    for (auto& service : core->services) service->on_window_created(window);
    return window;
  });
}

Result<void> App::run_on_main_thread(std::function<void()> task) const {
  if (!core_->queue.post(std::move(task))) return fail("the event loop has ended");
  core_->wake();
  return {};
}

Result<void> App::run_on_main_thread_and_wait(std::function<void()> task) const {
  return core_->on_main<void>([task = std::move(task)]() -> Result<void> {
    task();
    return {};
  });
}

bool App::on_main_thread() const { return core_->on_main_thread(); }

void App::exit(int code) const {
  auto core = core_;
  // Queued, so that the caller finishes (a command sends its reply) before the loop ends.
  if (core->queue.post([core, code] { core->request_exit(code); })) core->wake();
}

Result<void> App::emit(std::string_view event, const Json& payload) const {
  core_->deliver_event(std::nullopt, event, payload);
  return {};
}

Result<void> App::emit_to(std::string_view label, std::string_view event,
                          const Json& payload) const {
  core_->deliver_event(label, event, payload);
  return {};
}

std::uint64_t App::listen(std::string_view event, EventHandler handler) const {
  std::lock_guard lock(core_->listeners_mutex);
  auto id = core_->next_listener_id++;
  core_->app_listeners.emplace(id, detail::AppListener{std::string(event), std::move(handler)});
  return id;
}

void App::unlisten(std::uint64_t id) const {
  std::lock_guard lock(core_->listeners_mutex);
  core_->app_listeners.erase(id);
}

Result<CursorPosition> App::cursor_position() const {
  auto core = core_;
  if (core->backend->answers_geometry_off_main_thread()) return core->backend->cursor_position();
  return core->on_main<CursorPosition>([core] { return core->backend->cursor_position(); });
}

Result<std::optional<Monitor>> App::primary_monitor() const {
  auto core = core_;
  return core->on_main<std::optional<Monitor>>(
      [core] { return core->backend->primary_monitor(); });
}

Result<std::vector<Monitor>> App::available_monitors() const {
  auto core = core_;
  return core->on_main<std::vector<Monitor>>(
      [core] { return core->backend->available_monitors(); });
}

Result<int> App::show_alert(std::string message, std::string informative,
                            std::vector<std::string> buttons) const {
  auto core = core_;
  return core->on_main<int>([core, message = std::move(message),
                             informative = std::move(informative),
                             buttons = std::move(buttons)]() -> Result<int> {
    // Activation failing does not keep the alert from showing.
    (void)core->backend->activate_app();
    return core->backend->show_alert(message, informative, buttons);
  });
}

Result<void> App::deactivate() const {
  auto core = core_;
  return core->on_main<void>([core] { return core->backend->deactivate_app(); });
}

const PackageInfo& App::package_info() const { return core_->context.package_info; }
const Config& App::config() const { return core_->context.config; }
const ApplicationContext& App::context() const { return core_->context; }

Result<std::filesystem::path> App::app_log_dir() const {
  return os::app_log_dir(core_->context.config.identifier);
}

Result<std::filesystem::path> App::app_config_dir() const {
  return os::app_config_dir(core_->context.config.identifier);
}

Service* App::find_service(std::type_index type) const {
  auto it = core_->services_by_type.find(type);
  return it == core_->services_by_type.end() ? nullptr : it->second;
}

int App::run(RunEventHandler on_run_event) const {
  detail::begin_run(*this, std::move(on_run_event));
  core_->backend->run_loop();
  return detail::end_run(*this);
}

}  // namespace shell

namespace shell::detail {

void begin_run(const App& app, RunEventHandler handler) {
  app.core()->run_handler = std::move(handler);
}

const std::string& invoke_key(const App& app) { return app.core()->invoke_key; }

int end_run(const App& app) {
  auto& core = *app.core();
  core.queue.close();
  if (core.fatal) {
    std::cerr << core.fatal->message << std::endl;
    return core.fatal->exit_code;
  }
  if (core.run_handler) core.run_handler(app, run_event::Exit{});
  return core.exit_code.value_or(0);
}

}  // namespace shell::detail

namespace shell::detail {

std::optional<WindowRecord> AppCore::window(WindowId id) const {
  std::lock_guard lock(windows_mutex);
  auto it = windows.find(id);
  if (it == windows.end()) return std::nullopt;
  return it->second;
}

void AppCore::wake() {
  if (auto* ready = awake_backend.load()) ready->wake();
}

void AppCore::request_exit(int code) {
  if (exit_code) return;
  if (run_handler) run_handler(app(), run_event::ExitRequested{code});
  exit_code = code;
  backend->quit_loop();
}

void AppCore::drain_main_queue() {
  if (set_up) queue.drain();
}

// Whatever order the backend's first passes come in, the setup step runs before anything
// queued until then.
void AppCore::loop_started() {
  if (setup_handler) {
    auto done = setup_handler(app());
    if (!done) {
      const auto& error = done.error();
      fatal = BuildStop{101, error.fatal ? error.message : "Failed to setup app: " + error.message};
      backend->quit_loop();
      return;
    }
  }
  set_up = true;
  wake();
  if (run_handler) run_handler(app(), run_event::Ready{});
}

void AppCore::window_event(WindowId id, const WindowEvent& event) {
  auto record = window(id);
  if (!record) return;
  Window handle(self.lock(), id, record->label);
  for (auto& service : services) service->on_window_event(handle, event);
  for (auto& handler : window_handlers) handler(handle, event);
  if (std::holds_alternative<window_event::Destroyed>(event)) {
    {
      std::lock_guard lock(windows_mutex);
      windows.erase(id);
    }
    drop_page_listeners(*this, id);
  }
}

void AppCore::page_committed(WindowId id, const std::string&) { drop_page_listeners(*this, id); }

void AppCore::menu_event(const std::string& id) {
  for (auto& handler : menu_handlers) handler(app(), MenuEvent{id});
}

void AppCore::tray_event(const TrayEvent& event) {
  for (std::size_t i = 0; i < tray_ids.size(); ++i) {
    if (tray_ids[i] == event.id && tray_handlers[i]) {
      tray_handlers[i](TrayIcon(app(), event.id), event);
    }
  }
}

void AppCore::reopen(bool has_visible_windows) {
  if (run_handler) run_handler(app(), run_event::Reopen{has_visible_windows});
}

std::optional<std::vector<std::uint8_t>> AppCore::local_asset(const std::string& path) {
  if (!context.assets) return std::nullopt;
  return context.assets->get(path == "/" || path.empty() ? "/index.html" : path);
}

}  // namespace shell::detail
