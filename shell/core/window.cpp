#include "shell/window.h"

#include <cmath>

#include "app_core.h"

namespace shell {

using detail::AppCore;

Window::Window(std::shared_ptr<AppCore> core, std::uint64_t id, std::string label)
    : core_(std::move(core)), id_(id), label_(std::move(label)) {}

App Window::app() const { return App(core_); }

namespace {

// Checks that the window still exists, then runs the backend operation on the main thread.
template <class T, class Op>
Result<T> window_op(const std::shared_ptr<AppCore>& core, std::uint64_t id, Op op) {
  return core->template on_main<T>([core, id, op]() -> Result<T> {
    if (!core->window(id)) return fail("window not found");
    return op(*core->backend, id);
  });
}

// A query that a backend may answer on the calling thread; otherwise as window_op.
template <class T, class Op>
Result<T> window_query(const std::shared_ptr<AppCore>& core, std::uint64_t id, Op op) {
  if (!core->backend->answers_geometry_off_main_thread()) return window_op<T>(core, id, op);
  if (!core->window(id)) return fail("window not found");
  return op(*core->backend, id);
}

}  // namespace

Result<void> Window::show() const {
  return window_op<void>(core_, id_, [](auto& b, auto id) { return b.show(id); });
}
Result<void> Window::hide() const {
  return window_op<void>(core_, id_, [](auto& b, auto id) { return b.hide(id); });
}
Result<bool> Window::is_visible() const {
  return window_query<bool>(core_, id_, [](auto& b, auto id) { return b.is_visible(id); });
}
Result<double> Window::scale_factor() const {
  return window_query<double>(core_, id_, [](auto& b, auto id) { return b.scale_factor(id); });
}
Result<PhysicalSize> Window::inner_size() const {
  return window_op<PhysicalSize>(core_, id_, [](auto& b, auto id) { return b.inner_size(id); });
}
Result<PhysicalSize> Window::outer_size() const {
  return window_query<PhysicalSize>(core_, id_,
                                    [](auto& b, auto id) { return b.outer_size(id); });
}
Result<PhysicalPosition> Window::inner_position() const {
  return window_op<PhysicalPosition>(core_, id_,
                                     [](auto& b, auto id) { return b.inner_position(id); });
}
Result<PhysicalPosition> Window::outer_position() const {
  return window_query<PhysicalPosition>(core_, id_,
                                        [](auto& b, auto id) { return b.outer_position(id); });
}
Result<void> Window::set_size(LogicalSize size) const {
  return window_op<void>(core_, id_, [size](auto& b, auto id) { return b.set_size(id, size); });
}
Result<void> Window::set_position(PhysicalPosition position) const {
  return window_op<void>(core_, id_,
                         [position](auto& b, auto id) { return b.set_position(id, position); });
}
Result<void> Window::set_position(LogicalPosition position) const {
  return window_op<void>(core_, id_, [position](auto& b, auto id) -> Result<void> {
    auto scale = b.scale_factor(id);
    if (!scale) return std::unexpected(scale.error());
    PhysicalPosition physical{static_cast<std::int32_t>(std::lround(position.x * *scale)),
                              static_cast<std::int32_t>(std::lround(position.y * *scale))};
    return b.set_position(id, physical);
  });
}
Result<std::optional<Monitor>> Window::current_monitor() const {
  return window_op<std::optional<Monitor>>(core_, id_,
                                           [](auto& b, auto id) { return b.current_monitor(id); });
}
Result<void> Window::set_focusable(bool focusable) const {
  return window_op<void>(core_, id_,
                         [focusable](auto& b, auto id) { return b.set_focusable(id, focusable); });
}
Result<void> Window::set_focus() const {
  return window_op<void>(core_, id_, [](auto& b, auto id) { return b.set_focus(id); });
}
Result<bool> Window::is_focused() const {
  return window_op<bool>(core_, id_, [](auto& b, auto id) { return b.is_focused(id); });
}
Result<bool> Window::is_maximized() const {
  return window_op<bool>(core_, id_, [](auto& b, auto id) { return b.is_maximized(id); });
}
Result<bool> Window::is_minimized() const {
  return window_op<bool>(core_, id_, [](auto& b, auto id) { return b.is_minimized(id); });
}
Result<void> Window::toggle_maximize() const {
  return window_op<void>(core_, id_, [](auto& b, auto id) { return b.toggle_maximize(id); });
}
Result<void> Window::start_dragging() const {
  return window_op<void>(core_, id_, [](auto& b, auto id) { return b.start_dragging(id); });
}
Result<void> Window::eval(std::string script) const {
  return window_op<void>(core_, id_, [script = std::move(script)](auto& b, auto id) {
    return b.eval(id, script);
  });
}
Result<void> Window::popup_menu(const Menu& menu) const {
  return window_op<void>(core_, id_, [menu](auto& b, auto id) { return b.popup_menu(id, menu); });
}
Result<void> Window::destroy() const {
  // The backend reports Destroyed, which removes the window from the registry.
  return window_op<void>(core_, id_, [](auto& b, auto id) { return b.destroy_window(id); });
}

}  // namespace shell
