#pragma once
// The tray icon with its menu, the widget's popup menu, and what their items do.
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/events.h"
#include "shell/menu.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace quillory {

// Builds the tray icon, which the shell keeps; the first failure.
shell::Result<void> build_tray(const shell::App& app);
// Pops the widget menu up at the cursor over `window` and waits until it closes; the message of
// the first failure, nothing shown then.
std::optional<std::string> popup_widget_menu(const shell::App& app, const shell::Window& window);
// The disabled `version` item.
shell::Result<shell::MenuItem> version_menu_item(const shell::App& app, std::string label);
// For clicks in either menu.
void handle_menu_event(const shell::App& app, const shell::MenuEvent& event);
// Hides a visible widget, shows it otherwise (also when its visibility cannot be read).
void toggle_widget(const shell::App& app);
void handle_tray_event(const shell::TrayIcon& tray, const shell::TrayEvent& event);

}  // namespace quillory
