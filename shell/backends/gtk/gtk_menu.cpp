#include "gtk_menu.h"

#include <memory>

#include "gtk_text.h"

namespace shell::gtk {
namespace {

struct ItemActivation {
  std::string id;
  std::shared_ptr<const MenuActivation> handler;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto& activation = *static_cast<ItemActivation*>(data);
  // A click has closed the menu already; an accelerator activates its item in the open menu.
  if (GtkWidget* menu = gtk_widget_get_parent(GTK_WIDGET(item)); GTK_IS_MENU_SHELL(menu)) {
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  }
  (*activation.handler)(activation.id);
}

void release_item_activation(gpointer data, GClosure*) {
  delete static_cast<ItemActivation*>(data);
}

// Shown beside the item, as GTK writes it ("Ctrl+Q"), and pressed while the menu is open it
// activates the item; a key GDK does not know gives neither.
void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const Accelerator& accelerator) {
  const guint named = gdk_keyval_from_name(accelerator.key.c_str());
  if (named == GDK_KEY_VoidSymbol || named == 0) return;
  const guint key = gdk_keyval_to_lower(named);
  auto modifiers = GdkModifierType{};
  if (accelerator.primary) modifiers = GdkModifierType(modifiers | GDK_CONTROL_MASK);
  if (accelerator.shift) modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
  if (accelerator.alt) modifiers = GdkModifierType(modifiers | GDK_MOD1_MASK);
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
  gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
}

// The menu's grab and position come from an event. A page call arrives outside any GDK event,
// so then a press of no button over the window stands in; the menu reads the pointer's
// position itself.
GdkEventPtr trigger_event(GtkWidget* window) {
  if (GdkEvent* current = gtk_get_current_event()) return GdkEventPtr(current);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  GdkEventPtr event(gdk_event_new(GDK_BUTTON_PRESS));
  event->button.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 0;
  gdk_event_set_device(
      event.get(),
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window))));
  return event;
}

void on_menu_closed(GtkMenuShell*, gpointer closed) { *static_cast<bool*>(closed) = true; }

}  // namespace

ToplevelPtr build_menu(const Menu& menu, MenuActivation on_activate) {
  auto handler = std::make_shared<const MenuActivation>(std::move(on_activate));
  ToplevelPtr gtk_menu = own_toplevel(gtk_menu_new());
  // Keys pressed while the menu is open go to the window that holds it, which activates the
  // accelerators of its accel groups. That window goes first when the menu is destroyed, and
  // the items' labels still watch the group afterwards: the menu holds it to the end.
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  g_object_set_data_full(G_OBJECT(gtk_menu.get()), "shell-accelerators", accelerators,
                         g_object_unref);
  gtk_window_add_accel_group(GTK_WINDOW(gtk_widget_get_toplevel(gtk_menu.get())), accelerators);
  for (const auto& entry : menu.items()) {
    const MenuItemData& data = entry.data();
    GtkWidget* item = nullptr;
    if (data.kind == MenuItemData::Kind::separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(gtk_text(data.label).c_str());
      gtk_widget_set_sensitive(item, data.enabled);
      if (data.accelerator) add_accelerator(item, accelerators, *data.accelerator);
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                            new ItemActivation{data.id, handler}, release_item_activation,
                            GConnectFlags{});
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu.get()), item);
  }
  return gtk_menu;
}

Result<std::optional<std::string>> popup_at_pointer(GtkWidget* window, const Menu& menu) {
  std::optional<std::string> chosen;
  bool closed = false;
  {
    // Activation follows the menu's deactivation within the same event, so the choice is
    // known when the loop below sees the menu closed.
    ToplevelPtr gtk_menu = build_menu(menu, [&chosen](const std::string& id) { chosen = id; });
    gtk_menu_attach_to_widget(GTK_MENU(gtk_menu.get()), window, nullptr);
    g_signal_connect(gtk_menu.get(), "deactivate", G_CALLBACK(on_menu_closed), &closed);
    auto trigger = trigger_event(window);
    gtk_menu_popup_at_pointer(GTK_MENU(gtk_menu.get()), trigger.get());
    // GTK gives up silently when it cannot take the pointer and keyboard grab.
    if (!gtk_widget_get_visible(gtk_menu.get())) return fail("the menu could not be shown");
    // Modal, while the rest of the main loop keeps running.
    while (!closed) g_main_context_iteration(nullptr, TRUE);
  }
  return chosen;
}

}  // namespace shell::gtk
