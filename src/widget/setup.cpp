#include "setup.h"

#include <cmath>
#include <string>
#include <system_error>
#include <thread>

#include "hover_watcher.h"
#include "link_intake.h"
#include "link_log.h"
#include "move_to_apps/translocation.h"
#include "shell/async.h"
#include "shell/deep_link.h"
#include "shell/url.h"
#include "shell/window_state.h"
#include "tray_menu.h"
#include "update_task.h"
#include "web_app.h"

namespace quillory {

namespace {

shell::WindowOptions widget_options(std::string url) {
  shell::WindowOptions options;
  options.label = "widget";
  options.url = std::move(url);
  options.title = "Quillory";
  options.inner_size = {340, 400};
  options.resizable = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focusable = false;
  options.visible_on_all_workspaces = true;
  options.shadow = false;
  options.visible = true;
  return options;
}

// Only when the store could not restore: near the primary monitor's bottom-right corner.
void place_fallback(const shell::App& app, const shell::Window& widget) {
  auto monitor = app.primary_monitor();
  if (!monitor || !*monitor) return;
  const auto& m = **monitor;
  double width = m.size.width / m.scale_factor;
  double height = m.size.height / m.scale_factor;
  (void)widget.set_position(shell::LogicalPosition{width - 360, height - 640});
}

}  // namespace

shell::Result<void> setup(const shell::App& app) {
  auto address = web_app_base_url() + "/widget";
  auto url = shell::Url::parse(address);
  if (!url) return shell::fatal_error("QUILLORY_URL is not a valid URL: " + url.error().message);

  auto widget = app.create_window(widget_options(url->href()));
  if (!widget) return std::unexpected(widget.error());

  if (!shell::restore_state(*widget, shell::state_position)) place_fallback(app, *widget);

  append_link_log(app, "start " + app.package_info().version.to_string());

  // Listening first, so that no link falls between the start links and the first event.
  if (auto* links = shell::deep_link(app)) {
    links->on_open_url(app,
                       [app](const shell::Event& event) { handle_open_url_event(app, event); });
    if (auto start = links->get_current(); start && *start && !(*start)->empty()) {
      handle_incoming_link(app, (*start)->front().href());
    }
  }

  if (auto tray = build_tray(app); !tray) return tray;

  try {
    std::thread(widget_hover_watcher, app).detach();
  } catch (const std::system_error& error) {
    return shell::fatal_error(std::string("failed to spawn thread: ") + error.what());
  }

  if (auto checked = check_translocation(app); !checked) return checked;

  shell::spawn([app] { update_task(app); });

  return {};
}

}  // namespace quillory
