#pragma once
// One toplevel window around its webview: attributes, geometry in physical pixels, events.
#include <gtk/gtk.h>

#include <optional>

#include "gtk_webview.h"
#include "gtk_x11.h"
#include "shell/detail/backend.h"

namespace shell::gtk {

class GtkBackend;

// What the backend answers about a window from any thread, without asking the X server: kept
// on the main thread from the events GTK delivers (configure, map, frame extents, scale) and
// the changes the backend itself makes.
struct WindowGeometry {
  bool visible = false;
  int scale = 1;
  PhysicalPosition outer_position;
  PhysicalSize outer_size;
};

class ShellWindow {
 public:
  ShellWindow(GtkBackend& backend, detail::WindowId id, const WindowOptions& options,
              const detail::PageSetup& page);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  GtkWidget* widget() const { return window_; }
  PageView& page() { return page_; }

  void show();
  void hide();
  // GDK on X11 scales by a whole number; positions and sizes in GDK are logical.
  int scale() const;
  PhysicalSize inner_size() const;
  PhysicalPosition inner_position() const;
  void set_size(LogicalSize size);
  void set_position(PhysicalPosition position);
  GdkMonitor* monitor() const;
  void set_focusable(bool focusable);
  void focus();
  bool is_focused() const;
  bool is_maximized() const;
  bool is_minimized() const;
  void toggle_maximize();
  void start_dragging();

 private:
  struct ButtonPress {
    guint button = 0;
    guint32 time = 0;
    double x_root = 0;
    double y_root = 0;
  };
  struct LogicalPoint {
    int x = 0;
    int y = 0;
  };

  void place(const WindowOptions& options);
  void fix_size(int width, int height);
  // Worked out from what GDK already knows: no round trip to the X server.
  WindowGeometry geometry() const;
  // Hands the backend the geometry as it is now, on every change; returns it.
  WindowGeometry publish_geometry();
  GdkWindowState state() const;
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

  GtkBackend& backend_;
  detail::WindowId id_;
  GtkWidget* window_;  // a toplevel: GTK owns it until it is destroyed
  PageView page_;
  bool resizable_;
  std::optional<PhysicalPosition> reported_position_;
  std::optional<PhysicalSize> reported_size_;
  std::optional<LogicalPoint> position_when_hidden_;
  FrameExtents frame_;
  PhysicalPosition screen_origin_;  // of the client window, as of its last configure event
  std::optional<ButtonPress> last_press_;
};

}  // namespace shell::gtk
