#include "window_events.h"

#include "shell/window_state.h"

namespace quillory {

void handle_window_event(const shell::Window& window, const shell::WindowEvent& event) {
  const auto& label = window.label();
  if (const auto* close = std::get_if<shell::window_event::CloseRequested>(&event)) {
    if (label == "widget") {
      close->prevent_close();
      quit_app(window.app());
    } else if (label == "main") {
      close->prevent_close();
      (void)window.hide();
    }
  } else if (std::holds_alternative<shell::window_event::Moved>(event) && label == "widget") {
    (void)shell::save_window_state(window.app(), shell::state_position);
  }
}

void handle_run_event(const shell::App& app, const shell::RunEvent& event) {
  if (std::holds_alternative<shell::run_event::Reopen>(event)) {
    if (auto widget = app.get_webview_window("widget")) (void)widget->show();
  }
}

void quit_app(const shell::App& app) {
  (void)shell::save_window_state(app, shell::state_position);
  app.exit(0);
}

void quit_on_main_thread(shell::App app) { quit_app(app); }

}  // namespace quillory
