#pragma once
#include "app_core.h"
#include "shell/invoke.h"

namespace shell::detail {

std::string new_invoke_key();

// The shell's own `plugin:` commands (event, window, app modules); false when it has none of
// that name.
bool handle_shell_command(AppCore& core, const Invoke& call);

}  // namespace shell::detail
