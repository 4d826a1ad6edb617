#pragma once
// The two halves of App::run around a backend's loop, for backends that tests drive.
#include "shell/app.h"

namespace shell::detail {

// Records the run-event handler; the backend's loop starts next.
void begin_run(const App& app, RunEventHandler handler);
// After the loop: the fatal setup message is written to standard error; the exit code.
int end_run(const App& app);

// The per-process invocation key the page interface carries (for desktops that tests drive).
const std::string& invoke_key(const App& app);

}  // namespace shell::detail
