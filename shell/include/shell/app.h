#pragma once
// The cloneable application handle.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/context.h"
#include "shell/error.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/json.h"
#include "shell/window.h"
#include "shell/window_options.h"

namespace shell {

class Service;
namespace detail {
struct AppCore;
}

using EventHandler = std::function<void(const Event&)>;
using RunEventHandler = std::function<void(const App&, const RunEvent&)>;

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  std::optional<Window> get_webview_window(std::string_view label) const;
  std::vector<Window> webview_windows() const;
  Result<Window> create_window(const WindowOptions& options) const;

  // FIFO, from any thread; an error once the event loop has ended.
  Result<void> run_on_main_thread(std::function<void()> task) const;
  // The same, waiting until `task` has run (at once on the main thread): a group of queries
  // made inside `task` costs one trip to the main thread instead of one each.
  Result<void> run_on_main_thread_and_wait(std::function<void()> task) const;
  bool on_main_thread() const;
  // Queued: the caller finishes before the loop ends with this code.
  void exit(int code) const;

  // Events to pages: emit reaches every listener, emit_to the listeners of pages in windows
  // of that label. Application-side listeners receive emit.
  Result<void> emit(std::string_view event, const Json& payload) const;
  Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) const;
  std::uint64_t listen(std::string_view event, EventHandler handler) const;
  void unlisten(std::uint64_t id) const;

  Result<CursorPosition> cursor_position() const;
  Result<std::optional<Monitor>> primary_monitor() const;
  Result<std::vector<Monitor>> available_monitors() const;

  // Modal alert after the application is brought to the front: the index of the button.
  Result<int> show_alert(std::string message, std::string informative,
                         std::vector<std::string> buttons) const;
  Result<void> deactivate() const;

  const PackageInfo& package_info() const;
  const Config& config() const;
  const ApplicationContext& context() const;
  Result<std::filesystem::path> app_log_dir() const;
  Result<std::filesystem::path> app_config_dir() const;

  template <class S>
  S* service() const {
    return static_cast<S*>(find_service(typeid(S)));
  }

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

  // Runs the event loop until exit; the exit code. The setup step runs first.
  int run(RunEventHandler on_run_event) const;

 private:
  Service* find_service(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace shell
