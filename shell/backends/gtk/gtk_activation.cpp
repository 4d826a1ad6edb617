#include "gtk_activation.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <ranges>
#include <utility>
#include <vector>

#include "gtk_x11.h"

namespace shell::gtk {
namespace {

// Source indication of an activation request: a pager or another client acting for the
// user, which the window manager does not weigh against focus-stealing prevention.
constexpr long user_action_source = 2;

GdkDisplay* display() { return gdk_display_get_default(); }

Display* x_display() { return GDK_DISPLAY_XDISPLAY(display()); }

Atom atom(const char* name) { return gdk_x11_get_xatom_by_name_for_display(display(), name); }

// A property of window or atom type, read with other programs' windows' errors trapped.
std::vector<unsigned long> id_list(::Window window, const char* property, Atom type) {
  return property_items(display(), window, property, type, 4096);
}

std::optional<::Window> active_window() {
  auto ids = id_list(DefaultRootWindow(x_display()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (ids.empty() || ids.front() == None) return std::nullopt;
  return ids.front();
}

bool ours(::Window window) { return gdk_x11_window_lookup_for_display(display(), window); }

bool listed(const std::vector<unsigned long>& ids, unsigned long id) {
  return std::ranges::find(ids, id) != ids.end();
}

bool has(::Window window, const char* property, const char* value) {
  return listed(id_list(window, property, XA_ATOM), atom(value));
}

// A window that the user could have been typing in: another program's, not minimised, and
// not a panel or the desktop background.
bool can_take_over(::Window window) {
  return !ours(window) && !has(window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN") &&
         !has(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK") &&
         !has(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
}

void request_activation(::Window window, ::Window current) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = user_action_source;
  event.xclient.data.l[1] = gdk_x11_display_get_user_time(display());
  event.xclient.data.l[2] = static_cast<long>(current);
  XSendEvent(x_display(), DefaultRootWindow(x_display()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x_display());
}

}  // namespace

void ActivationHandBack::note_active_window() {
  auto active = active_window();
  if (active && ours(*active)) return;  // already active: it keeps the window it came from
  previous_ = active;
}

void ActivationHandBack::hand_back() {
  const auto previous = std::exchange(previous_, std::nullopt);
  // Only the active application gives up anything; otherwise the request would take the
  // focus from wherever the user is now.
  const auto active = active_window();
  if (!active || !ours(*active)) return;
  // Bottom to top; the noted window when it is still there, else the topmost other one.
  const auto stacking =
      id_list(DefaultRootWindow(x_display()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  std::optional<::Window> next;
  if (previous && listed(stacking, *previous) && can_take_over(*previous)) {
    next = previous;
  } else {
    auto top_down = stacking | std::views::reverse;
    if (auto found = std::ranges::find_if(top_down, can_take_over); found != top_down.end()) {
      next = *found;
    }
  }
  if (next) request_activation(*next, *active);
}

}  // namespace shell::gtk
