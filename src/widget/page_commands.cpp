#include "page_commands.h"

#include <string_view>
#include <utility>

#include "shell/args.h"
#include "tray_menu.h"
#include "web_app.h"
#include "widget_fit.h"
#include "window_events.h"

namespace quillory {

namespace {

void run_quit_app(shell::Invoke call) {
  quit_app(call.window.app());
  call.responder.resolve(nullptr);
}

void run_open_browser(shell::Invoke call) {
  open_url_in_browser(web_app_base_url() + "/?next=desktop");
  call.responder.resolve(nullptr);
}

void run_hide_widget(shell::Invoke call) {
  if (auto widget = call.window.app().get_webview_window("widget")) (void)widget->hide();
  call.responder.resolve(nullptr);
}

void run_widget_menu(shell::Invoke call) {
  auto error = popup_widget_menu(call.window.app(), call.window);
  if (error) {
    call.responder.reject(std::move(*error));
  } else {
    call.responder.resolve(nullptr);
  }
}

void keep_bottom_on_monitor(const shell::Window& widget, std::int32_t height) {
  auto position = widget.outer_position();
  if (!position) return;
  auto monitor = widget.current_monitor();
  if (!monitor || !*monitor) return;
  if (auto top = top_keeping_bottom(position->y, height, **monitor)) {
    (void)widget.set_position(shell::PhysicalPosition{position->x, *top});
  }
}

bool main_visible_and_focused(const shell::App& app) {
  auto main = app.get_webview_window("main");
  if (!main) return false;
  auto visible = main->is_visible();
  if (!visible || !*visible) return false;
  auto focused = main->is_focused();
  return focused && *focused;
}

void apply_focus(const shell::App& app, const shell::Window& widget, bool focus) {
  if (focus) {
    (void)widget.set_focusable(true);
    (void)widget.set_focus();
    return;
  }
  (void)widget.set_focusable(false);
  // Giving the focus back to a focused main window keeps the application active.
  if (!main_visible_and_focused(app)) (void)deactivate_app(app);
}

void run_widget_fit(shell::Invoke call) {
  auto height = shell::arg_number(call, "height");
  if (!height) return call.responder.reject(height.error().message);
  auto focus = shell::arg_optional_bool(call, "focus");
  if (!focus) return call.responder.reject(focus.error().message);
  auto app = call.window.app();
  auto widget = app.get_webview_window("widget");
  if (!widget) return call.responder.reject("no widget");

  auto scale = widget->scale_factor();
  auto fit = fit_height(*height, scale ? std::optional(*scale) : std::nullopt);
  auto inner = widget->inner_size();
  std::int64_t current = inner ? std::int64_t{inner->height} : 0;
  if (fit.physical != current) {
    (void)widget->set_size(shell::LogicalSize{widget_width, fit.logical});
    keep_bottom_on_monitor(*widget, fit.physical);
  }
  if (*focus) apply_focus(app, *widget, **focus);
  call.responder.resolve(nullptr);
}

using Command = void (*)(shell::Invoke);

constexpr std::pair<std::string_view, Command> commands[] = {
    {"quit_app", run_quit_app},       {"open_browser", run_open_browser},
    {"widget_fit", run_widget_fit},   {"widget_menu", run_widget_menu},
    {"hide_widget", run_hide_widget}, {"open_main", open_main},
};

}  // namespace

bool handle_command(shell::Invoke call) {
  for (const auto& [name, run] : commands) {
    if (call.command == name) {
      run(std::move(call));
      return true;
    }
  }
  return false;
}

shell::Result<void> deactivate_app(const shell::App& app) {
  return app.run_on_main_thread([app] { (void)app.deactivate(); });
}

}  // namespace quillory
