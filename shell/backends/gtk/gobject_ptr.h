#pragma once
// Owners of GLib, GObject and GTK references: every release goes through one of these.
#include <gtk/gtk.h>

#include <memory>

namespace shell::gtk {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;
using GCharPtr = std::unique_ptr<char, Releaser<g_free>>;
using GErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using GdkEventPtr = std::unique_ptr<GdkEvent, Releaser<gdk_event_free>>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a reference of its own, sinking a floating one.
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

// A widget that is a toplevel of its own (a window, a menu): GTK keeps toplevels alive until
// they are destroyed, so releasing one means destroying it, then dropping our reference.
inline void destroy_widget(GtkWidget* widget) {
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}
using ToplevelPtr = std::unique_ptr<GtkWidget, Releaser<destroy_widget>>;

inline ToplevelPtr own_toplevel(GtkWidget* widget) {
  return ToplevelPtr(static_cast<GtkWidget*>(g_object_ref_sink(widget)));
}

}  // namespace shell::gtk
