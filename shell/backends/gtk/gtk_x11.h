#pragma once
// What GDK answers only with X round trips of its own each time: the window manager's frame
// around a window, read once per change, and the pointer, asked on a connection of its own so
// that any thread can ask without the main loop.
#include <gtk/gtk.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.h"

struct xcb_connection_t;

namespace shell::gtk {

// The 32-bit items of a window's property of X type `type`, at most `max_items`; none when it
// is missing or of another type, or the window has gone: other programs' windows may vanish at
// any moment, so errors are trapped rather than left to GDK, which would end the process.
std::vector<unsigned long> property_items(GdkDisplay* display, unsigned long window,
                                          const char* property, unsigned long type, long max_items);

// _NET_FRAME_EXTENTS, in physical pixels; all zero while the window manager has set none.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// One round trip; call on the main thread when the window is mapped or the property changes.
FrameExtents read_frame_extents(GdkWindow* window);

// The window's top-left corner on the screen in physical pixels, which GDK keeps only in
// logical ones. One round trip; call on the main thread when the window is configured.
PhysicalPosition read_screen_origin(GdkWindow* window);

class PointerQuery {
 public:
  explicit PointerQuery(std::string display_name) : display_name_(std::move(display_name)) {}
  ~PointerQuery();
  PointerQuery(const PointerQuery&) = delete;
  PointerQuery& operator=(const PointerQuery&) = delete;

  // Thread-safe: the pointer's position on the screen in physical pixels, in one round trip.
  // The connection (XCB's, which any thread may use) is opened on the first call, off the
  // start-up path.
  std::optional<PhysicalPosition> position();

 private:
  std::once_flag opened_;
  std::string display_name_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
};

}  // namespace shell::gtk
