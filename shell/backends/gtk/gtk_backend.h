#pragma once
// The desktop on GTK 3, WebKitGTK 4.1 and Ayatana AppIndicator, on X11.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "gtk_activation.h"
#include "gtk_tray.h"
#include "gtk_window.h"
#include "shell/detail/backend.h"

namespace shell::gtk {

class GtkBackend final : public detail::Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  detail::BackendHost& host() { return *host_; }
  // Called from a window's destroy handler: forgets and deletes the window.
  void window_destroyed(detail::WindowId id);
  // Called by a window on the main thread whenever its geometry may have changed.
  void geometry_changed(detail::WindowId id, const WindowGeometry& geometry);

  Result<void> init(detail::BackendHost& host) override;
  void run_loop() override;
  void quit_loop() override;
  void wake() override;
  bool answers_geometry_off_main_thread() const override { return true; }

  Result<void> create_window(detail::WindowId id, const WindowOptions& options,
                             const detail::PageSetup& page) override;
  Result<void> destroy_window(detail::WindowId id) override;
  Result<void> show(detail::WindowId id) override;
  Result<void> hide(detail::WindowId id) override;
  Result<bool> is_visible(detail::WindowId id) override;
  Result<double> scale_factor(detail::WindowId id) override;
  Result<PhysicalSize> inner_size(detail::WindowId id) override;
  Result<PhysicalSize> outer_size(detail::WindowId id) override;
  Result<PhysicalPosition> inner_position(detail::WindowId id) override;
  Result<PhysicalPosition> outer_position(detail::WindowId id) override;
  Result<void> set_size(detail::WindowId id, LogicalSize size) override;
  Result<void> set_position(detail::WindowId id, PhysicalPosition position) override;
  Result<std::optional<Monitor>> current_monitor(detail::WindowId id) override;
  Result<void> set_focusable(detail::WindowId id, bool focusable) override;
  Result<void> set_focus(detail::WindowId id) override;
  Result<bool> is_focused(detail::WindowId id) override;
  Result<bool> is_maximized(detail::WindowId id) override;
  Result<bool> is_minimized(detail::WindowId id) override;
  Result<void> toggle_maximize(detail::WindowId id) override;
  Result<void> start_dragging(detail::WindowId id) override;
  Result<void> eval(detail::WindowId id, const std::string& script) override;

  Result<void> create_menu_item(const MenuItemData& item) override;
  Result<void> create_menu(const Menu& menu) override;
  Result<void> popup_menu(detail::WindowId id, const Menu& menu) override;
  Result<void> create_tray(const TrayOptions& options) override;

  Result<CursorPosition> cursor_position() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::vector<Monitor>> available_monitors() override;

  Result<int> show_alert(const std::string& message, const std::string& informative,
                         const std::vector<std::string>& buttons) override;
  Result<void> activate_app() override;
  Result<void> deactivate_app() override;

 private:
  Result<ShellWindow*> find(detail::WindowId id);
  Result<WindowGeometry> geometry(detail::WindowId id) const;
  template <class Read>
  auto with_geometry(detail::WindowId id, Read read) const
      -> Result<std::invoke_result_t<Read, const WindowGeometry&>> {
    auto known = geometry(id);
    if (!known) return std::unexpected(known.error());
    return read(*known);
  }
  // Runs an operation on a window that exists, or reports that it does not.
  template <class Operation>
  auto with_window(detail::WindowId id, Operation operation)
      -> Result<std::invoke_result_t<Operation, ShellWindow*>> {
    auto window = find(id);
    if (!window) return std::unexpected(window.error());
    if constexpr (std::is_void_v<std::invoke_result_t<Operation, ShellWindow*>>) {
      operation(*window);
      return {};
    } else {
      return operation(*window);
    }
  }

  detail::BackendHost* host_ = nullptr;
  bool shutting_down_ = false;
  std::atomic<bool> wake_pending_{false};
  std::map<detail::WindowId, std::unique_ptr<ShellWindow>> windows_;
  // Read from any thread; written on the main thread.
  mutable std::mutex geometry_mutex_;
  std::map<detail::WindowId, WindowGeometry> geometries_;
  std::unique_ptr<PointerQuery> pointer_;
  std::unique_ptr<IconFolder> icon_folder_;
  std::map<std::string, std::unique_ptr<TrayIndicator>> trays_;
  ActivationHandBack activation_;
};

}  // namespace shell::gtk
