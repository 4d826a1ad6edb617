#pragma once
// Drives the GTK backend on a real X display with a fake core behind it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/detail/backend.h"

namespace shell::gtk::testing {

using detail::PageMessage;
using detail::WindowId;

// The core's side, recording what the backend reports.
class FakeHost : public detail::BackendHost {
 public:
  void drain_main_queue() override;
  void loop_started() override;
  void window_event(WindowId window, const WindowEvent& event) override;
  void page_committed(WindowId window, const std::string& url) override;
  void page_message(PageMessage message) override;
  void menu_event(const std::string& id) override;
  void tray_event(const TrayEvent& event) override;
  void reopen(bool has_visible_windows) override;
  std::optional<std::vector<std::uint8_t>> local_asset(const std::string& path) override;
  // 32 x 32 pixels, each of its own colour: fixture_icon_pixel(x, y) as 0xAARRGGBB.
  Icon default_window_icon() const override;

  // Counts of the events of one kind that a window reported, and the last of them.
  template <class Kind>
  std::vector<Kind> events_of(WindowId window) const {
    std::vector<Kind> found;
    for (const auto& [id, event] : window_events) {
      if (id == window && std::holds_alternative<Kind>(event))
        found.push_back(std::get<Kind>(event));
    }
    return found;
  }
  // The bodies of the messages a window's pages posted, in order.
  std::vector<std::string> bodies(WindowId window) const;

  std::map<std::string, std::string> assets;  // local content by path
  std::function<void()> on_drain;
  std::function<void()> on_loop_started;
  // Answers a page message; when unset, messages are kept unanswered in `messages`.
  std::function<void(PageMessage&)> on_page_message;
  std::function<void(WindowId, const WindowEvent&)> on_window_event;

  int drains = 0;
  int loop_starts = 0;
  std::vector<std::pair<WindowId, WindowEvent>> window_events;
  std::vector<std::pair<WindowId, std::string>> commits;
  std::vector<PageMessage> messages;
  std::vector<std::string> menu_events;
  int tray_events = 0;
};

std::uint32_t fixture_icon_pixel(std::uint32_t x, std::uint32_t y);

// Runs the default main context until `done` holds; false when the time ran out first.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));
void pump_for(std::chrono::milliseconds duration);

// What a command printed on its standard output.
std::string command_output(const std::string& command);
void run_command(const std::string& command);

// A CARDINAL property of the window's X11 window, empty when it has none.
std::vector<std::uint32_t> cardinal_property(GtkWindow* window, const char* name);

// The window manager's close request (WM_DELETE_WINDOW), as openbox sends it for Alt+F4.
void send_delete_window(GtkWindow* window);

// An application handle to make menus with. A headless one serves: the GTK backend makes
// its widgets only when a menu is shown.
const App& menu_app();

// GDK_SCALE of this run, 1 when unset.
int expected_scale();

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The one backend of the process: GTK starts once.
  static detail::Backend& backend();
  static FakeHost& host();
  static bool window_manager_running();

  // A window with the widget's attributes, titled uniquely, on the local page unless a URL
  // is given.
  WindowOptions widget_options(const std::string& url = {});
  WindowId open(const WindowOptions& options, const detail::PageSetup& page = {});
  // Waits until the window is on screen and its first page has committed.
  void wait_ready(WindowId id);
  // The X11 id of the window's client window, for xprop and xwininfo.
  std::string x11_id(WindowId id) const;
  GtkWindow* gtk_window_of(WindowId id) const;

 private:
  std::vector<WindowId> opened_;
  std::map<WindowId, std::string> titles_;
};

}  // namespace shell::gtk::testing
