#pragma once
// A handle to one webview window. Off the main thread an operation is carried out on the main
// thread and the caller waits for its result; on the main thread it runs at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/error.h"
#include "shell/geometry.h"
#include "shell/menu.h"

namespace shell {

class App;
namespace detail {
struct AppCore;
}

class Window {
 public:
  Window(std::shared_ptr<detail::AppCore> core, std::uint64_t id, std::string label);

  const std::string& label() const { return label_; }
  App app() const;
  std::uint64_t id() const { return id_; }

  Result<void> show() const;
  Result<void> hide() const;
  Result<bool> is_visible() const;
  Result<double> scale_factor() const;
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalPosition> inner_position() const;
  Result<PhysicalPosition> outer_position() const;
  Result<void> set_size(LogicalSize size) const;
  Result<void> set_position(PhysicalPosition position) const;
  Result<void> set_position(LogicalPosition position) const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<void> set_focusable(bool focusable) const;
  Result<void> set_focus() const;
  Result<bool> is_focused() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<void> toggle_maximize() const;
  Result<void> start_dragging() const;
  // Evaluates a script in the page; queued until the first page has committed.
  Result<void> eval(std::string script) const;
  // Pops a menu up at the cursor, modally; returns when the menu closes.
  Result<void> popup_menu(const Menu& menu) const;
  // Forced close: no close request is raised.
  Result<void> destroy() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  std::uint64_t id_;
  std::string label_;
};

}  // namespace shell
