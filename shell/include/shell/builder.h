#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/error.h"
#include "shell/events.h"
#include "shell/invoke.h"
#include "shell/service.h"
#include "shell/window.h"

namespace shell {

namespace detail {
class Backend;
}

// The build ended the process's run before it started: status and message (empty for a
// hand-over to a running instance).
struct BuildStop {
  int exit_code = 101;
  std::string message;
};

using CommandHandler = std::function<bool(Invoke)>;
using MenuEventHandler = std::function<void(const App&, const MenuEvent&)>;
using SetupHandler = std::function<Result<void>(const App&)>;
using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;
using BackendLoader = std::function<Result<std::shared_ptr<detail::Backend>>()>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& invoke_handler(CommandHandler handler);
  Builder& service(std::unique_ptr<Service> service);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& setup(SetupHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  // The desktop to run on; the platform's own when none is given.
  Builder& backend(std::shared_ptr<detail::Backend> backend);
  // The desktop to run on, loaded once the services have started: a launch that hands over to
  // a running instance never loads it.
  Builder& backend_loader(BackendLoader load);

  std::expected<App, BuildStop> build(ApplicationContext context);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The platform's desktop backend, provided by the backend library the binary links.
std::shared_ptr<detail::Backend> platform_backend();

// The platform's desktop backend from its module beside the executable.
Result<std::shared_ptr<detail::Backend>> load_platform_backend();

}  // namespace shell
