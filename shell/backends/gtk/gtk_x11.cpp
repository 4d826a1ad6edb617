#include "gtk_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace shell::gtk {

std::vector<unsigned long> property_items(GdkDisplay* display, unsigned long window,
                                          const char* property, unsigned long type,
                                          long max_items) {
  std::vector<unsigned long> items;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(gdk_x11_display_get_xdisplay(display), window,
                         gdk_x11_get_xatom_by_name_for_display(display, property), 0, max_items,
                         False, type, &actual_type, &format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (status == Success && data && actual_type == type && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

FrameExtents read_frame_extents(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return {};
  const auto edges = property_items(gdk_window_get_display(window), gdk_x11_window_get_xid(window),
                                    "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (edges.size() != 4) return {};
  // Left, right, top, bottom.
  return {static_cast<int>(edges[0]), static_cast<int>(edges[1]), static_cast<int>(edges[2]),
          static_cast<int>(edges[3])};
}

PhysicalPosition read_screen_origin(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return {};
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  ::Window child = None;
  int x = 0;
  int y = 0;
  gdk_x11_display_error_trap_push(display);
  XTranslateCoordinates(xdisplay, gdk_x11_window_get_xid(window), DefaultRootWindow(xdisplay), 0, 0,
                        &x, &y, &child);
  gdk_x11_display_error_trap_pop_ignored(display);
  return {x, y};
}

PointerQuery::~PointerQuery() {
  if (connection_) xcb_disconnect(connection_);
}

std::optional<PhysicalPosition> PointerQuery::position() {
  std::call_once(opened_, [this] {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display_name_.c_str(), &screen_number);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem > 0 && i < screen_number; ++i) xcb_screen_next(&screens);
    if (xcb_connection_has_error(connection) || screens.rem == 0) {
      xcb_disconnect(connection);
      return;
    }
    root_ = screens.data->root;
    connection_ = connection;
  });
  if (!connection_) return std::nullopt;
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
  if (!reply) return std::nullopt;
  // Not on this screen: its coordinates say nothing here.
  std::optional<PhysicalPosition> point;
  if (reply->same_screen) point = PhysicalPosition{reply->root_x, reply->root_y};
  std::free(reply);
  return point;
}

}  // namespace shell::gtk
