#pragma once
#include "shell/app.h"
#include "shell/error.h"

namespace quillory {

// The setup step: the widget window, its placement, the start line, links, tray and the
// background work.
shell::Result<void> setup(const shell::App& app);

}  // namespace quillory
