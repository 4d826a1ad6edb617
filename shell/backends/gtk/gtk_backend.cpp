#include "gtk_backend.h"

#include "gobject_ptr.h"
#include "gtk_alert.h"
#include "gtk_local_scheme.h"
#include "gtk_menu.h"
#include "main_thread.h"
#include "shell/builder.h"

namespace shell {

std::shared_ptr<detail::Backend> platform_backend() { return std::make_shared<gtk::GtkBackend>(); }

}  // namespace shell

// What the program's loader looks up in this module.
extern "C" shell::detail::Backend* shell_gtk_create_backend() {
  return new shell::gtk::GtkBackend();
}

namespace shell::gtk {
namespace {

// Every toplevel that sets no icon of its own shows it (on X11 as its _NET_WM_ICON, which
// task bars and window switchers show): the widget, any other window, the alert.
void set_default_window_icon(const Icon& icon) {
  const std::size_t stride = std::size_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != stride * icon.height) return;
  // A copy: GTK keeps the default icon beyond the backend.
  const GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  const auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(stride)));
  gtk_window_set_default_icon(pixbuf.get());
}

Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{
      .name = model ? model : "",
      .position = {area.x * scale, area.y * scale},
      .size = {static_cast<std::uint32_t>(area.width * scale),
               static_cast<std::uint32_t>(area.height * scale)},
      .scale_factor = static_cast<double>(scale),
  };
}

}  // namespace

GtkBackend::~GtkBackend() {
  shutting_down_ = true;
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->widget());
}

void GtkBackend::window_destroyed(detail::WindowId id) {
  {
    std::lock_guard lock(geometry_mutex_);
    geometries_.erase(id);
  }
  auto node = windows_.extract(id);
  if (!shutting_down_) host_->window_event(id, window_event::Destroyed{});
}

Result<void> GtkBackend::init(detail::BackendHost& host) {
  host_ = &host;
  record_main_thread();
  // X11 only, through XWayland on a Wayland session: a Wayland client can neither place its
  // own window, keep it above others nor read the global cursor position.
  gdk_set_allowed_backends("x11");
  // Pages are painted on the CPU. A widget's small page loads ~50 ms sooner that way, and
  // neither process brings up EGL and a GL driver (without a GPU, Mesa's llvmpipe with a
  // thread per core), which holds ~60 MB and burns a second of CPU after the first load.
  // WebKit reads this once as it starts; a value the user set wins.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the X11 display");
  set_default_window_icon(host.default_window_icon());
  pointer_ = std::make_unique<PointerQuery>(gdk_display_get_name(gdk_display_get_default()));
  register_local_scheme(webkit_web_context_get_default(), host);
  return {};
}

void GtkBackend::run_loop() {
  post_to_main([this] { host_->loop_started(); });
  gtk_main();
  // The loop ends only as the process does, and threads that run to the end (the hover
  // watcher's) keep the application, and so this backend, until then: the tray icons leave the
  // panel, and their folder the disk, here. The folder cannot go sooner: the panel (or GTK, for
  // the X11 status icon) loads the icon file by name whenever it draws it anew.
  trays_.clear();
  icon_folder_.reset();
}

void GtkBackend::quit_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::wake() {
  if (wake_pending_.exchange(true)) return;
  post_to_main([this] {
    // Cleared first: work queued while the queue drains asks for another round.
    wake_pending_ = false;
    host_->drain_main_queue();
  });
}

void GtkBackend::geometry_changed(detail::WindowId id, const WindowGeometry& geometry) {
  std::lock_guard lock(geometry_mutex_);
  geometries_[id] = geometry;
}

Result<WindowGeometry> GtkBackend::geometry(detail::WindowId id) const {
  std::lock_guard lock(geometry_mutex_);
  auto it = geometries_.find(id);
  if (it == geometries_.end()) return fail("window " + std::to_string(id) + " not found");
  return it->second;
}

Result<ShellWindow*> GtkBackend::find(detail::WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return fail("window " + std::to_string(id) + " not found");
  return it->second.get();
}

Result<void> GtkBackend::create_window(detail::WindowId id, const WindowOptions& options,
                                       const detail::PageSetup& page) {
  if (windows_.contains(id)) return fail("window " + std::to_string(id) + " exists already");
  windows_.emplace(id, std::make_unique<ShellWindow>(*this, id, options, page));
  return {};
}

Result<void> GtkBackend::destroy_window(detail::WindowId id) {
  auto window = find(id);
  if (!window) return std::unexpected(window.error());
  // The destroy handler forgets the window.
  gtk_widget_destroy((*window)->widget());
  return {};
}

Result<void> GtkBackend::show(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { window->show(); });
}

Result<void> GtkBackend::hide(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { window->hide(); });
}

Result<bool> GtkBackend::is_visible(detail::WindowId id) {
  return with_geometry(id, [](const WindowGeometry& g) { return g.visible; });
}

Result<double> GtkBackend::scale_factor(detail::WindowId id) {
  return with_geometry(id, [](const WindowGeometry& g) { return static_cast<double>(g.scale); });
}

Result<PhysicalSize> GtkBackend::inner_size(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { return window->inner_size(); });
}

Result<PhysicalSize> GtkBackend::outer_size(detail::WindowId id) {
  return with_geometry(id, [](const WindowGeometry& g) { return g.outer_size; });
}

Result<PhysicalPosition> GtkBackend::inner_position(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { return window->inner_position(); });
}

Result<PhysicalPosition> GtkBackend::outer_position(detail::WindowId id) {
  return with_geometry(id, [](const WindowGeometry& g) { return g.outer_position; });
}

Result<void> GtkBackend::set_size(detail::WindowId id, LogicalSize size) {
  return with_window(id, [size](ShellWindow* window) { window->set_size(size); });
}

Result<void> GtkBackend::set_position(detail::WindowId id, PhysicalPosition position) {
  return with_window(id, [position](ShellWindow* window) { window->set_position(position); });
}

Result<std::optional<Monitor>> GtkBackend::current_monitor(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) -> std::optional<Monitor> {
    GdkMonitor* monitor = window->monitor();
    if (!monitor) return std::nullopt;
    return to_monitor(monitor);
  });
}

Result<void> GtkBackend::set_focusable(detail::WindowId id, bool focusable) {
  return with_window(id, [focusable](ShellWindow* window) { window->set_focusable(focusable); });
}

Result<void> GtkBackend::set_focus(detail::WindowId id) {
  return with_window(id, [this](ShellWindow* window) {
    activation_.note_active_window();
    window->focus();
  });
}

Result<bool> GtkBackend::is_focused(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { return window->is_focused(); });
}

Result<bool> GtkBackend::is_maximized(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { return window->is_maximized(); });
}

Result<bool> GtkBackend::is_minimized(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { return window->is_minimized(); });
}

Result<void> GtkBackend::toggle_maximize(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { window->toggle_maximize(); });
}

Result<void> GtkBackend::start_dragging(detail::WindowId id) {
  return with_window(id, [](ShellWindow* window) { window->start_dragging(); });
}

Result<void> GtkBackend::eval(detail::WindowId id, const std::string& script) {
  return with_window(id, [&script](ShellWindow* window) { window->page().eval(script); });
}

// Menus become GTK widgets only when they are shown: a popup builds its GtkMenu each time,
// a tray when it is created.
Result<void> GtkBackend::create_menu_item(const MenuItemData&) { return {}; }

Result<void> GtkBackend::create_menu(const Menu&) { return {}; }

Result<void> GtkBackend::popup_menu(detail::WindowId id, const Menu& menu) {
  auto window = find(id);
  if (!window) return std::unexpected(window.error());
  auto chosen = popup_at_pointer((*window)->widget(), menu);
  if (!chosen) return std::unexpected(chosen.error());
  // Delivered once the menu is gone, exactly once per click.
  if (*chosen) host_->menu_event(**chosen);
  return {};
}

Result<void> GtkBackend::create_tray(const TrayOptions& options) {
  if (trays_.contains(options.id)) return fail("tray " + options.id + " exists already");
  if (!icon_folder_) {
    auto folder = IconFolder::create();
    if (!folder) return std::unexpected(folder.error());
    icon_folder_ = std::move(*folder);
  }
  auto tray = TrayIndicator::create(options, *icon_folder_, *host_);
  if (!tray) return std::unexpected(tray.error());
  trays_.emplace(options.id, std::move(*tray));
  return {};
}

Result<CursorPosition> GtkBackend::cursor_position() {
  auto point = pointer_->position();
  if (!point) return fail("the pointer's position is unknown");
  return CursorPosition{static_cast<double>(point->x), static_cast<double>(point->y)};
}

// GDK on X11 names the first monitor primary when none is marked, so there is no primary
// monitor only when there is no monitor at all.
Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) return std::optional<Monitor>{};
  return to_monitor(monitor);
}

Result<std::vector<Monitor>> GtkBackend::available_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int index = 0; index < count; ++index) {
    monitors.push_back(to_monitor(gdk_display_get_monitor(display, index)));
  }
  return monitors;
}

Result<int> GtkBackend::show_alert(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& buttons) {
  return run_alert(message, informative, buttons);
}

// X11 has no application activation: what brings the application forward is presenting its
// window, which the alert does for its dialog.
Result<void> GtkBackend::activate_app() { return {}; }

// Making a window unfocusable does not make the window manager move the focus off it.
Result<void> GtkBackend::deactivate_app() {
  activation_.hand_back();
  return {};
}

}  // namespace shell::gtk
