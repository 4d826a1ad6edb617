#include "tray_menu.h"

#include <vector>

#include "tray_image.h"
#include "web_app.h"
#include "window_events.h"

namespace quillory {

namespace {

std::string version_label(const shell::App& app) {
  return "Quillory " + app.package_info().version.to_string();
}

}  // namespace

shell::Result<shell::MenuItem> version_menu_item(const shell::App& app, std::string label) {
  return shell::MenuItem::create(app, "version", std::move(label), false, std::nullopt);
}

shell::Result<void> build_tray(const shell::App& app) {
  auto toggle = shell::MenuItem::create(app, "toggle", "Show / Hide", true, std::nullopt);
  if (!toggle) return std::unexpected(toggle.error());
  auto open = shell::MenuItem::create(app, "open", "Open Quillory in browser", true, std::nullopt);
  if (!open) return std::unexpected(open.error());
  auto quit = shell::MenuItem::create(app, "quit", "Quit Quillory", true, std::nullopt);
  if (!quit) return std::unexpected(quit.error());
  auto version = version_menu_item(app, version_label(app));
  if (!version) return std::unexpected(version.error());
  auto upper_separator = shell::MenuItem::separator(app);
  if (!upper_separator) return std::unexpected(upper_separator.error());
  auto lower_separator = shell::MenuItem::separator(app);
  if (!lower_separator) return std::unexpected(lower_separator.error());
  auto menu = shell::Menu::with_items(
      app, {*version, *upper_separator, *toggle, *open, *lower_separator, *quit});
  if (!menu) return std::unexpected(menu.error());

  shell::TrayIconBuilder builder("tray");
  auto image = shell::Image::from_png(tray_image_png());
  if (!image) return std::unexpected(image.error());
  builder.icon(std::move(*image))
      .tooltip("Quillory")
      .menu(std::move(*menu))
      .show_menu_on_left_click(true)
      .on_tray_icon_event(handle_tray_event);
  auto tray = builder.build(app);
  if (!tray) return std::unexpected(tray.error());
  return {};
}

std::optional<std::string> popup_widget_menu(const shell::App& app, const shell::Window& window) {
  auto open = shell::MenuItem::create(app, "open", "Open Quillory in browser", true, std::nullopt);
  if (!open) return open.error().message;
  auto toggle = shell::MenuItem::create(app, "toggle", "Hide widget", true, std::nullopt);
  if (!toggle) return toggle.error().message;
  auto upper_separator = shell::MenuItem::separator(app);
  if (!upper_separator) return upper_separator.error().message;
  auto quit = shell::MenuItem::create(app, "quit", "Quit Quillory", true, "CmdOrCtrl+Q");
  if (!quit) return quit.error().message;
  auto version = version_menu_item(app, version_label(app));
  if (!version) return version.error().message;
  auto lower_separator = shell::MenuItem::separator(app);
  if (!lower_separator) return lower_separator.error().message;
  auto menu = shell::Menu::with_items(
      app, {*version, *upper_separator, *open, *toggle, *lower_separator, *quit});
  if (!menu) return menu.error().message;
  if (auto shown = window.popup_menu(*menu); !shown) return shown.error().message;
  return std::nullopt;
}

void handle_menu_event(const shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "open") {
    open_web_app(app, "#today");
  } else if (event.id == "quit") {
    quit_app(app);
  } else if (event.id == "toggle") {
    toggle_widget(app);
  }
}

void toggle_widget(const shell::App& app) {
  auto widget = app.get_webview_window("widget");
  if (!widget) return;
  auto visible = widget->is_visible();
  if (visible && *visible) {
    (void)widget->hide();
  } else {
    (void)widget->show();
  }
}

void handle_tray_event(const shell::TrayIcon& tray, const shell::TrayEvent& event) {
  // Single clicks only open the tray menu, which the tray itself does.
  const auto* double_click = std::get_if<shell::tray_event::DoubleClick>(&event.kind);
  if (double_click && double_click->button == shell::MouseButton::left) {
    open_web_app(tray.app(), "#today");
  }
}

}  // namespace quillory
