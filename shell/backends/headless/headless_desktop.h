#pragma once
// An in-process desktop for tests: monitors, cursor, windows, pages, menus, tray and alerts
// that a test sets up, drives and inspects, with failures injected per operation.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/detail/backend.h"
#include "shell/json.h"

namespace shell::headless {

struct WindowState {
  WindowOptions options;
  PhysicalPosition position;  // outer = inner: headless windows have no frame
  PhysicalSize size;
  bool visible = false;
  bool focusable = true;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool committed = false;
  std::string page_url;
  std::vector<std::string> scripts;  // evaluated, in order
  std::vector<std::string> pending;  // waiting for the first commit
  int drags = 0;
};

struct PopupRecord {
  std::string window;
  std::vector<MenuItemData> items;
};

struct AlertRecord {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;
};

class Desktop : public detail::Backend {
 public:
  // --- set-up
  void add_monitor(Monitor monitor, bool primary = false);
  void set_cursor(CursorPosition position);
  // Every later call of the operation (a Backend method name, e.g. "show") fails.
  void fail(const std::string& operation, std::string message = {});
  void heal(const std::string& operation);
  // Chooses the item a popup returns with (nullopt dismisses the menu).
  std::function<std::optional<std::string>(const PopupRecord&)> popup_answer;
  std::function<int(const AlertRecord&)> alert_answer;

  // --- inspection (main thread)
  std::optional<WindowState> window(std::string_view label) const;
  std::vector<PopupRecord> popups() const;
  std::vector<TrayOptions> trays() const;
  std::vector<AlertRecord> alerts() const;
  bool quit_requested() const;

  // --- driving (main thread): what the user, the window manager or a page does
  void commit_page(std::string_view label, std::string url);
  void user_move(std::string_view label, PhysicalPosition position);
  void request_close(std::string_view label);
  void reopen(bool has_visible_windows);
  void click_tray(const TrayEvent& event);
  // A page call as the page interface posts it; the reply text once answered.
  std::shared_ptr<std::optional<std::string>> post_message(std::string_view label,
                                                           std::string body,
                                                           std::optional<std::string> page_url = {},
                                                           bool local = false,
                                                           bool top_frame = true);

  // --- the loop
  // Starts the loop (the setup step runs) and drains it until idle.
  void start();
  // Drains tasks, waiting for posts from other threads, until `done`, a quit or the timeout.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  void run_until_idle();

  // --- Backend
  Result<void> init(detail::BackendHost& host) override;
  void run_loop() override;
  void quit_loop() override;
  void wake() override;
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

  int deactivations() const { return deactivations_; }

 private:
  Result<void> check(const std::string& operation) const;
  WindowState* find(detail::WindowId id);
  std::optional<detail::WindowId> id_of(std::string_view label) const;
  double scale_at(PhysicalPosition position, PhysicalSize size) const;
  std::optional<Monitor> monitor_at(PhysicalPosition position, PhysicalSize size) const;

  detail::BackendHost* host_ = nullptr;
  std::vector<Monitor> monitors_;
  std::optional<std::size_t> primary_;
  CursorPosition cursor_;
  std::map<std::string, std::string> failures_;
  std::map<detail::WindowId, WindowState> windows_;
  std::vector<PopupRecord> popups_;
  std::vector<TrayOptions> trays_;
  std::vector<AlertRecord> alerts_;
  int deactivations_ = 0;
  bool started_ = false;
  bool quit_ = false;

  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool woken_ = false;
};

// The text the page interface posts for one call: `args` is the JSON payload, or with `raw`
// the base64 text of a raw body.
std::string page_call_message(std::string_view key, std::string_view command, const Json& args,
                              bool raw = false);

}  // namespace shell::headless
