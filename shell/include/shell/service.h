#pragma once
// Services are started during the build, in the order added, before the toolkit starts.
#include <optional>
#include <string_view>

#include "shell/error.h"
#include "shell/events.h"

namespace shell {

class App;
class Window;

class Service {
 public:
  virtual ~Service() = default;
  // A value asks the build to end the process with that status instead of running.
  virtual Result<std::optional<int>> start(const App& app) = 0;
  virtual void on_window_created(const Window&) {}
  virtual void on_window_event(const Window&, const WindowEvent&) {}
};

}  // namespace shell
