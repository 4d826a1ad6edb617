#pragma once
// The seam between the portable core and a desktop: the core validates and marshals, the
// backend acts. Every method but wake() is called on the main thread, and those that
// answers_geometry_off_main_thread() names are called on any thread where it says so.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/error.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/menu.h"
#include "shell/tray.h"
#include "shell/window_options.h"

namespace shell::detail {

using WindowId = std::uint64_t;

// A longer message is refused unread: no page call comes near it, and reading one at the limit
// takes the main thread some tens of milliseconds at most.
inline constexpr std::size_t max_page_message_bytes = std::size_t{1} << 20;

// What a page call looks like when it reaches the core; `reply` takes the reply's JSON text
// and is called exactly once, on the main thread.
struct PageMessage {
  WindowId window = 0;
  bool local = false;    // the page is served from the shell's local content
  std::string page_url;  // the page's current URL
  bool top_frame = true;
  std::string body;  // the message text the page interface posted
  bool too_long = false;  // longer than max_page_message_bytes: the backend left `body` empty
  std::function<void(std::string reply_json)> reply;
};

// The core's side, called by the backend on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // Does nothing until loop_started has run the setup step, however early it is called.
  virtual void drain_main_queue() = 0;
  virtual void loop_started() = 0;
  virtual void window_event(WindowId window, const WindowEvent& event) = 0;
  // A new document committed in the window's webview (its page listeners are gone).
  virtual void page_committed(WindowId window, const std::string& url) = 0;
  virtual void page_message(PageMessage message) = 0;
  virtual void menu_event(const std::string& id) = 0;
  virtual void tray_event(const TrayEvent& event) = 0;
  virtual void reopen(bool has_visible_windows) = 0;
  // Local content for the shell's own URI scheme.
  virtual std::optional<std::vector<std::uint8_t>> local_asset(const std::string& path) = 0;
  // The icon of every window that sets none of its own.
  virtual Icon default_window_icon() const = 0;
};

// What every page gets: user scripts injected at document start into the top frame.
struct PageSetup {
  std::vector<std::string> scripts;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Starts the toolkit; called after the services have started.
  virtual Result<void> init(BackendHost& host) = 0;
  // Runs until quit_loop(); calls host.loop_started() once the loop runs.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // Thread-safe: have host.drain_main_queue() called on the main thread soon.
  virtual void wake() = 0;
  // True when is_visible, scale_factor, outer_position, outer_size and cursor_position are
  // thread-safe and answer without the main loop (from what the desktop last reported of the
  // window, and from the display server for the cursor): a thread that polls them then costs
  // the main thread nothing.
  virtual bool answers_geometry_off_main_thread() const { return false; }

  virtual Result<void> create_window(WindowId id, const WindowOptions& options,
                                     const PageSetup& page) = 0;
  virtual Result<void> destroy_window(WindowId id) = 0;
  virtual Result<void> show(WindowId id) = 0;
  virtual Result<void> hide(WindowId id) = 0;
  virtual Result<bool> is_visible(WindowId id) = 0;
  virtual Result<double> scale_factor(WindowId id) = 0;
  virtual Result<PhysicalSize> inner_size(WindowId id) = 0;
  virtual Result<PhysicalSize> outer_size(WindowId id) = 0;
  virtual Result<PhysicalPosition> inner_position(WindowId id) = 0;
  virtual Result<PhysicalPosition> outer_position(WindowId id) = 0;
  virtual Result<void> set_size(WindowId id, LogicalSize size) = 0;
  virtual Result<void> set_position(WindowId id, PhysicalPosition position) = 0;
  virtual Result<std::optional<Monitor>> current_monitor(WindowId id) = 0;
  virtual Result<void> set_focusable(WindowId id, bool focusable) = 0;
  virtual Result<void> set_focus(WindowId id) = 0;
  virtual Result<bool> is_focused(WindowId id) = 0;
  virtual Result<bool> is_maximized(WindowId id) = 0;
  virtual Result<bool> is_minimized(WindowId id) = 0;
  virtual Result<void> toggle_maximize(WindowId id) = 0;
  virtual Result<void> start_dragging(WindowId id) = 0;
  // Scripts that arrive before the first page has committed are queued until it has.
  virtual Result<void> eval(WindowId id, const std::string& script) = 0;

  virtual Result<void> create_menu_item(const MenuItemData& item) = 0;
  virtual Result<void> create_menu(const Menu& menu) = 0;
  // Modal; returns when the menu closes. Clicks go to host.menu_event.
  virtual Result<void> popup_menu(WindowId id, const Menu& menu) = 0;
  virtual Result<void> create_tray(const TrayOptions& options) = 0;

  virtual Result<CursorPosition> cursor_position() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;

  virtual Result<int> show_alert(const std::string& message, const std::string& informative,
                                 const std::vector<std::string>& buttons) = 0;
  virtual Result<void> activate_app() = 0;
  virtual Result<void> deactivate_app() = 0;
};

}  // namespace shell::detail
