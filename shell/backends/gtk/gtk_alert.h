#pragma once
// The native alert: a modal message dialog with a row of buttons.
#include <string>
#include <vector>

#include "shell/error.h"

namespace shell::gtk {

// The index of the button pressed. A dialog closed without a button (Escape, the window
// manager's close) counts as the last button, the one that commits to nothing ("Not now",
// "OK").
Result<int> run_alert(const std::string& message, const std::string& informative,
                      const std::vector<std::string>& buttons);

}  // namespace shell::gtk
