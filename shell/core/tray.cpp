#include "shell/tray.h"

#include "app_core.h"

namespace shell {

TrayIcon::TrayIcon(App app, std::string id)
    : app_(std::make_shared<App>(std::move(app))), id_(std::move(id)) {}

const App& TrayIcon::app() const { return *app_; }

TrayIconBuilder& TrayIconBuilder::icon(Image image) {
  options_.icon = std::move(image);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
  options_.tooltip = std::move(text);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
  options_.menu = std::move(menu);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::show_menu_on_left_click(bool on) {
  options_.menu_on_left_click = on;
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayEventHandler handler) {
  options_.on_event = std::move(handler);
  return *this;
}

Result<TrayIcon> TrayIconBuilder::build(const App& app) {
  auto core = app.core();
  auto options = options_;
  auto made = core->on_main<void>([core, options]() -> Result<void> {
    if (auto created = core->backend->create_tray(options); !created) return created;
    // Kept until the process ends.
    core->tray_ids.push_back(options.id);
    core->tray_handlers.push_back(options.on_event);
    return {};
  });
  if (!made) return std::unexpected(made.error());
  return TrayIcon(app, options_.id);
}

}  // namespace shell
