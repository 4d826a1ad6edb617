#pragma once
#include "shell/app.h"

namespace quillory {

// Once per start, in the background and without a word: check, download, verify, install.
void update_task(shell::App app);

}  // namespace quillory
