#include "desktop_fixture.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gtk_x11.h"
#include "headless_desktop.h"
#include "shell/builder.h"

namespace shell::gtk::testing {

void FakeHost::drain_main_queue() {
  ++drains;
  if (on_drain) on_drain();
}

void FakeHost::loop_started() {
  ++loop_starts;
  if (on_loop_started) on_loop_started();
}

void FakeHost::window_event(WindowId window, const WindowEvent& event) {
  window_events.emplace_back(window, event);
  if (on_window_event) on_window_event(window, event);
}

void FakeHost::page_committed(WindowId window, const std::string& url) {
  commits.emplace_back(window, url);
}

void FakeHost::page_message(PageMessage message) {
  messages.push_back(std::move(message));
  if (on_page_message) on_page_message(messages.back());
}

void FakeHost::menu_event(const std::string& id) { menu_events.push_back(id); }

void FakeHost::tray_event(const TrayEvent&) { ++tray_events; }

void FakeHost::reopen(bool) {}

std::optional<std::vector<std::uint8_t>> FakeHost::local_asset(const std::string& path) {
  auto it = assets.find(path);
  if (it == assets.end()) return std::nullopt;
  return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
}

std::uint32_t fixture_icon_pixel(std::uint32_t x, std::uint32_t y) {
  return 0xff000000u | (x * 8) << 16 | (y * 8) << 8 | 0x80u;
}

Icon FakeHost::default_window_icon() const {
  static const auto rgba = [] {
    std::array<std::uint8_t, 32 * 32 * 4> pixels{};
    for (std::uint32_t y = 0; y < 32; ++y) {
      for (std::uint32_t x = 0; x < 32; ++x) {
        const auto argb = fixture_icon_pixel(x, y);
        auto* pixel = &pixels[(y * 32 + x) * 4];
        pixel[0] = static_cast<std::uint8_t>(argb >> 16);
        pixel[1] = static_cast<std::uint8_t>(argb >> 8);
        pixel[2] = static_cast<std::uint8_t>(argb);
        pixel[3] = static_cast<std::uint8_t>(argb >> 24);
      }
    }
    return pixels;
  }();
  return Icon{.rgba = rgba, .width = 32, .height = 32};
}

std::vector<std::string> FakeHost::bodies(WindowId window) const {
  std::vector<std::string> found;
  for (const auto& message : messages) {
    if (message.window == window) found.push_back(message.body);
  }
  return found;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() >= end; }, duration * 2);
}

std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
      output.append(buffer.data(), n);
    }
    pclose(pipe);
  }
  return output;
}

void run_command(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The window manager's close, as openbox sends it for a close button or Alt+F4.
void send_delete_window(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk_window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
}

std::vector<std::uint32_t> cardinal_property(GtkWindow* window, const char* name) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const auto items =
      shell::gtk::property_items(gdk_window_get_display(gdk_window), GDK_WINDOW_XID(gdk_window),
                                 name, XA_CARDINAL, LONG_MAX / 4);
  return {items.begin(), items.end()};
}

const App& menu_app() {
  static const App app = [] {
    auto built = Builder().backend(std::make_shared<headless::Desktop>()).build({});
    return *built;
  }();
  return app;
}

int expected_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale && *scale ? std::atoi(scale) : 1;
}

namespace {

struct Shared {
  FakeHost host;
  std::shared_ptr<detail::Backend> backend;
  bool ready = false;
};

Shared& shared() {
  static Shared instance;
  static const bool started = [] {
    instance.backend = platform_backend();
    instance.ready = instance.backend->init(instance.host).has_value();
    return true;
  }();
  (void)started;
  return instance;
}

// The backend goes before the process does, so that what it leaves on the desktop (windows,
// tray icons and their icon folder) goes with it.
class ReleaseBackend : public ::testing::Environment {
 public:
  void TearDown() override { shared().backend.reset(); }
};
const auto* release_backend = ::testing::AddGlobalTestEnvironment(new ReleaseBackend);

int next_title = 0;

}  // namespace

detail::Backend& DesktopTest::backend() { return *shared().backend; }

FakeHost& DesktopTest::host() { return shared().host; }

bool DesktopTest::window_manager_running() {
  return command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
         std::string::npos;
}

void DesktopTest::SetUp() {
  if (!shared().ready) {
    GTEST_SKIP() << "SKIPPED: no X display; the GTK backend tests run under xvfb-run "
                    "(tests/unit/gtk/desktop_session.sh)";
  }
  host().assets["/index.html"] =
      "<!doctype html><html style='height:100%'><body style='margin:0;height:100%'>local"
      "</body></html>";
}

void DesktopTest::TearDown() {
  if (!shared().ready) return;
  for (auto id : opened_) (void)backend().destroy_window(id);
  pump_for(std::chrono::milliseconds(50));
  auto& recorded = host();
  recorded.on_drain = nullptr;
  recorded.on_loop_started = nullptr;
  recorded.on_page_message = nullptr;
  recorded.on_window_event = nullptr;
  recorded.window_events.clear();
  recorded.commits.clear();
  recorded.messages.clear();
  recorded.menu_events.clear();
}

WindowOptions DesktopTest::widget_options(const std::string& url) {
  WindowOptions options;
  options.label = "widget";
  options.url = url;
  options.title = "gtk-backend-test-" + std::to_string(++next_title);
  options.inner_size = {340, 400};
  options.resizable = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focusable = false;
  options.visible_on_all_workspaces = true;
  options.shadow = false;
  options.visible = true;
  return options;
}

WindowId DesktopTest::open(const WindowOptions& options, const detail::PageSetup& page) {
  static WindowId next_id = 100;
  const WindowId id = ++next_id;
  auto created = backend().create_window(id, options, page);
  EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().message);
  opened_.push_back(id);
  titles_[id] = options.title;
  return id;
}

void DesktopTest::wait_ready(WindowId id) {
  const bool ready = pump_until([&] {
    GtkWindow* window = gtk_window_of(id);
    bool committed = false;
    for (const auto& [window_id, url] : host().commits) committed |= window_id == id;
    return window && gtk_widget_get_mapped(GTK_WIDGET(window)) && committed &&
           !host().events_of<window_event::Moved>(id).empty();
  });
  ASSERT_TRUE(ready) << "window " << id << " did not come up";
}

GtkWindow* DesktopTest::gtk_window_of(WindowId id) const {
  auto title = titles_.find(id);
  if (title == titles_.end()) return nullptr;
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* window_title = gtk_window_get_title(window);
    if (window_title && title->second == window_title) found = window;
  }
  g_list_free(toplevels);
  return found;
}

std::string DesktopTest::x11_id(WindowId id) const {
  GtkWindow* window = gtk_window_of(id);
  if (!window) return "0x0";
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx",
                gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
  return text;
}

}  // namespace shell::gtk::testing
