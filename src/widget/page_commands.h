#pragma once
#include "shell/app.h"
#include "shell/error.h"
#include "shell/invoke.h"

namespace quillory {

// The program's command handler: takes (and answers, or starts the task that answers) a call
// of one of its six commands; false for any other name.
bool handle_command(shell::Invoke call);
// Posts the application's deactivation to the main thread; the error when it cannot be posted.
shell::Result<void> deactivate_app(const shell::App& app);

}  // namespace quillory
