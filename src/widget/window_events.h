#pragma once
#include "shell/app.h"
#include "shell/events.h"
#include "shell/window.h"

namespace quillory {

void handle_window_event(const shell::Window& window, const shell::WindowEvent& event);
void handle_run_event(const shell::App& app, const shell::RunEvent& event);
// Saves the window positions (a failure is ignored) and exits with code 0.
void quit_app(const shell::App& app);
void quit_on_main_thread(shell::App app);

}  // namespace quillory
