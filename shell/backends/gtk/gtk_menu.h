#pragma once
// GtkMenus made from the shell's menus, for popups and for the tray.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "shell/error.h"
#include "shell/menu.h"

namespace shell::gtk {

using MenuActivation = std::function<void(const std::string& item_id)>;

// Labels are shown as they are (no mnemonics); a disabled item is greyed out and sends no
// activation; an accelerator is shown beside its item ("Ctrl+Q") and chooses it while the
// menu is open.
ToplevelPtr build_menu(const Menu& menu, MenuActivation on_activate);

// Shows the menu at the pointer over the window and returns once it has closed: the id of the
// item the user chose, if any.
Result<std::optional<std::string>> popup_at_pointer(GtkWidget* window, const Menu& menu);

}  // namespace shell::gtk
