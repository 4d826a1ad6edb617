#include "gtk_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gtk_backend.h"
#include "gtk_local_scheme.h"
#include "gtk_text.h"

namespace shell::gtk {
namespace {

int logical_pixels(double value) {
  return static_cast<int>(std::clamp(std::lround(value), 1L, long{G_MAXINT16}));
}

GtkWidget* new_toplevel(const WindowOptions& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), gtk_text(options.title).c_str());
  if (options.transparent) {
    // The visual must be chosen before the window is realized.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }
  return window;
}

}  // namespace

ShellWindow::ShellWindow(GtkBackend& backend, detail::WindowId id, const WindowOptions& options,
                         const detail::PageSetup& page)
    : backend_(backend),
      id_(id),
      window_(new_toplevel(options)),
      page_(backend.host(), id, page, options.transparent),
      resizable_(options.resizable) {
  auto* window = GTK_WINDOW(window_);
  const int width = logical_pixels(options.inner_size.width);
  const int height = logical_pixels(options.inner_size.height);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_default_size(window, width, height);
  if (!options.resizable) fix_size(width, height);
  gtk_window_set_keep_above(window, options.always_on_top);
  set_focusable(options.focusable);
  if (options.visible_on_all_workspaces) gtk_window_stick(window);
  // options.shadow: GTK 3 on X11 draws no client-side frame for an undecorated window, so
  // it has no shadow; a decorated one gets the window manager's frame. Nothing to set.
  // The page's view shows itself with its first document (PageView).
  gtk_container_add(GTK_CONTAINER(window_), page_.widget());
  place(options);
  // The window manager's frame extents arrive as a property change.
  gtk_widget_add_events(window_, GDK_PROPERTY_CHANGE_MASK);
  // Realized now, so that geometry and monitor queries work before the window is shown, and
  // before the handlers are connected, so that none runs for a window not yet registered.
  gtk_widget_realize(window_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  g_signal_connect(window_, "property-notify-event", G_CALLBACK(on_property), this);
  g_signal_connect(page_.widget(), "button-press-event", G_CALLBACK(on_button_press), this);

  page_.load(options.url.empty() ? std::string(local_index_url) : options.url);
  if (options.visible) gtk_widget_show(window_);
  publish_geometry();
}

ShellWindow::~ShellWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(page_.widget(), this);
}

void ShellWindow::place(const WindowOptions& options) {
  if (options.position) {
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(options.position->x)),
                    static_cast<int>(std::lround(options.position->y)));
    return;
  }
  // Centred on the primary monitor's full area, computed here rather than left to the window
  // manager, whose placement policies differ.
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
}

void ShellWindow::show() {
  // For a window that was on screen before, GTK neither reports nor applies a position while
  // it is hidden: it reports where it first placed it, and maps it where the X window was
  // left. The position of a hidden window is therefore kept here and given to the X window
  // before it is mapped again.
  if (position_when_hidden_) {
    gtk_window_move(GTK_WINDOW(window_), position_when_hidden_->x, position_when_hidden_->y);
    gdk_window_move(gtk_widget_get_window(window_), position_when_hidden_->x,
                    position_when_hidden_->y);
    position_when_hidden_.reset();
  }
  gtk_widget_show(window_);
  publish_geometry();
}

void ShellWindow::hide() {
  if (!gtk_widget_get_visible(window_)) return;
  LogicalPoint position;
  gtk_window_get_position(GTK_WINDOW(window_), &position.x, &position.y);
  position_when_hidden_ = position;
  gtk_widget_hide(window_);
  publish_geometry();
}

int ShellWindow::scale() const { return gtk_widget_get_scale_factor(window_); }

PhysicalSize ShellWindow::inner_size() const {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {static_cast<std::uint32_t>(width * scale()),
          static_cast<std::uint32_t>(height * scale())};
}

PhysicalPosition ShellWindow::inner_position() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window || !gdk_window_is_visible(gdk_window)) return geometry().outer_position;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  return {x * scale(), y * scale()};
}

WindowGeometry ShellWindow::geometry() const {
  const int factor = scale();
  WindowGeometry now;
  now.visible = gtk_widget_get_visible(window_);
  now.scale = factor;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  const bool on_screen = gdk_window && gdk_window_is_visible(gdk_window);
  // The frame's corner while the window is on screen, the position it will be mapped at while
  // it is not. The client window's place is read at each of its configure events (the window
  // manager sends one after each move of the frame), its size is GDK's from them; the frame
  // adds its edges.
  LogicalPoint corner;
  if (position_when_hidden_) {
    corner = *position_when_hidden_;
  } else if (on_screen) {
    corner.x = (screen_origin_.x - frame_.left) / factor;
    corner.y = (screen_origin_.y - frame_.top) / factor;
  } else {
    gtk_window_get_position(GTK_WINDOW(window_), &corner.x, &corner.y);
  }
  now.outer_position = {corner.x * factor, corner.y * factor};
  if (on_screen) {
    const int width = gdk_window_get_width(gdk_window) * factor + frame_.left + frame_.right;
    const int height = gdk_window_get_height(gdk_window) * factor + frame_.top + frame_.bottom;
    now.outer_size = {static_cast<std::uint32_t>(width / factor * factor),
                      static_cast<std::uint32_t>(height / factor * factor)};
  } else {
    now.outer_size = inner_size();
  }
  return now;
}

WindowGeometry ShellWindow::publish_geometry() {
  auto now = geometry();
  backend_.geometry_changed(id_, now);
  return now;
}

void ShellWindow::set_size(LogicalSize size) {
  const int width = logical_pixels(size.width);
  const int height = logical_pixels(size.height);
  if (!resizable_) fix_size(width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  // A hidden window's size is GTK's at once; a shown one's comes with the configure event.
  publish_geometry();
}

void ShellWindow::fix_size(int width, int height) {
  // Equal minimum and maximum sizes are what the window manager sees of a window that cannot
  // be resized. Not GTK's own non-resizable mode: that sizes the window by its content's
  // natural size, which a webview reports as its last allocation, so it could never shrink.
  GdkGeometry limits{};
  limits.min_width = limits.max_width = width;
  limits.min_height = limits.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void ShellWindow::set_position(PhysicalPosition position) {
  const double factor = scale();
  const LogicalPoint logical{static_cast<int>(std::lround(position.x / factor)),
                             static_cast<int>(std::lround(position.y / factor))};
  if (position_when_hidden_) {
    position_when_hidden_ = logical;
    publish_geometry();
  } else {
    gtk_window_move(GTK_WINDOW(window_), logical.x, logical.y);
  }
}

GdkMonitor* ShellWindow::monitor() const {
  return gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                           gtk_widget_get_window(window_));
}

void ShellWindow::set_focusable(bool focusable) {
  // WM_HINTS input and whether mapping the window gives it the focus.
  gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable);
}

void ShellWindow::focus() { gtk_window_present(GTK_WINDOW(window_)); }

bool ShellWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

GdkWindowState ShellWindow::state() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

bool ShellWindow::is_maximized() const { return state() & GDK_WINDOW_STATE_MAXIMIZED; }

bool ShellWindow::is_minimized() const { return state() & GDK_WINDOW_STATE_ICONIFIED; }

void ShellWindow::toggle_maximize() {
  if (is_maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void ShellWindow::start_dragging() {
  // The page asks on mouse-down, after the press has reached the webview. The window manager
  // moves the window for as long as that button stays down; once it is up, there is nothing
  // left to drag.
  if (!last_press_ || last_press_->button < 1 || last_press_->button > 5) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  GdkModifierType held{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &held);
  const auto button_mask = static_cast<unsigned>(GDK_BUTTON1_MASK) << (last_press_->button - 1);
  if (!(held & button_mask)) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_->button),
                             static_cast<gint>(std::lround(last_press_->x_root)),
                             static_cast<gint>(std::lround(last_press_->y_root)),
                             last_press_->time);
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  auto& backend = self.backend_;
  const auto id = self.id_;
  // The window stays unless nobody prevents the close; then it is destroyed like any other.
  window_event::CloseRequested request;
  backend.host().window_event(id, request);
  if (!request.is_prevented()) (void)backend.destroy_window(id);
  return TRUE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  // Deletes this window; nothing of it may be used afterwards.
  self.backend_.window_destroyed(self.id_);
}

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  std::vector<WindowEvent> events;
  self.screen_origin_ = read_screen_origin(gtk_widget_get_window(self.window_));
  const auto position = self.publish_geometry().outer_position;
  if (self.reported_position_ != position) {
    self.reported_position_ = position;
    events.emplace_back(window_event::Moved{position});
  }
  const PhysicalSize size{static_cast<std::uint32_t>(event->width * self.scale()),
                          static_cast<std::uint32_t>(event->height * self.scale())};
  if (self.reported_size_ != size) {
    self.reported_size_ = size;
    events.emplace_back(window_event::Resized{size});
  }
  // The host may destroy the window while it handles an event.
  auto& host = self.backend_.host();
  const auto id = self.id_;
  for (const auto& window_event : events) host.window_event(id, window_event);
  return FALSE;
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  self.backend_.host().window_event(self.id_, window_event::Focused{true});
  return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  self.backend_.host().window_event(self.id_, window_event::Focused{false});
  return FALSE;
}

void ShellWindow::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  self.publish_geometry();
  self.backend_.host().window_event(
      self.id_, window_event::ScaleFactorChanged{static_cast<double>(self.scale())});
}

gboolean ShellWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(self.window_);
  self.frame_ = read_frame_extents(gdk_window);
  self.screen_origin_ = read_screen_origin(gdk_window);
  self.publish_geometry();
  return FALSE;
}

gboolean ShellWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->publish_geometry();
  return FALSE;
}

gboolean ShellWindow::on_property(GtkWidget*, GdkEventProperty* event, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) {
    self.frame_ = read_frame_extents(gtk_widget_get_window(self.window_));
    self.publish_geometry();
  }
  return FALSE;
}

gboolean ShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& self = *static_cast<ShellWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self.last_press_ = ButtonPress{event->button, event->time, event->x_root, event->y_root};
  }
  return FALSE;
}

}  // namespace shell::gtk
