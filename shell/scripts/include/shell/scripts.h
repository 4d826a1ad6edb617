#pragma once
// The page interface scripts, embedded from shell/scripts/*.js when the shell is built.
#include <string_view>

namespace shell::scripts {

// The core interface: defines window.__SHELL__. Holds the placeholder __SHELL_INVOKE_KEY__,
// which the shell replaces with a JSON string literal of the invocation key.
extern const std::string_view core;
// Namespaces that attach themselves to window.__SHELL__ when it exists.
extern const std::string_view deep_link;
extern const std::string_view updater;
extern const std::string_view window_state;

}  // namespace shell::scripts
