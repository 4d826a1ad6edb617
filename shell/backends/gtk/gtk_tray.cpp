#include "gtk_tray.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "gtk_menu.h"
#include "gtk_text.h"

namespace shell::gtk {

Result<std::unique_ptr<IconFolder>> IconFolder::create() {
  auto pattern = (std::filesystem::path(g_get_user_runtime_dir()) / "tray-icons-XXXXXX").string();
  if (!g_mkdtemp_full(pattern.data(), 0700)) {
    return fail("cannot create a folder for tray icons: " + std::string(g_strerror(errno)));
  }
  return std::unique_ptr<IconFolder>(new IconFolder(pattern));
}

IconFolder::~IconFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<std::string> IconFolder::write_icon(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.width > G_MAXINT / 4 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return fail("the tray icon is not an RGBA image of its size");
  }
  const auto width = static_cast<int>(image.width);
  const auto height = static_cast<int>(image.height);
  auto pixbuf = adopt(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               width, height, width * 4, nullptr, nullptr));
  const std::string name = path_.filename().string() + "-" + std::to_string(++icons_written_);
  const auto file = path_ / (name + ".png");
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
    GErrorPtr owned(error);
    return fail("cannot write the tray icon: " + std::string(owned->message));
  }
  add_to_icon_theme();
  return name;
}

// The X11 status icon that AppIndicator falls back to when no StatusNotifier host runs looks
// the icon up in GTK's icon theme. AppIndicator adds its theme path there itself, but its
// search for the path reads past the end of the theme's list unless it finds it, so the
// folder is put on the list first. Setting the list also drops the theme's cache, so that a
// newly written icon is found.
void IconFolder::add_to_icon_theme() const {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** folders = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &folders, &count);
  std::vector<const gchar*> search_path(folders, folders + count);
  const std::string own = path_.string();
  if (std::ranges::find(search_path, own) == search_path.end()) {
    search_path.push_back(own.c_str());
  }
  gtk_icon_theme_set_search_path(theme, search_path.data(), static_cast<gint>(search_path.size()));
  g_strfreev(folders);
}

// AppIndicator opens the icon's menu on any click and reports no clicks, double clicks or
// pointer motion to the application. The menu-on-click settings and the event handler
// therefore have nothing to act on, and tray events are never raised on this desktop; the
// template flag has no counterpart either.
Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(const TrayOptions& options,
                                                             IconFolder& icons,
                                                             detail::BackendHost& host) {
  std::string icon_name;
  if (options.icon) {
    auto written = icons.write_icon(*options.icon);
    if (!written) return std::unexpected(written.error());
    icon_name = *written;
  }
  auto indicator = adopt(
      app_indicator_new_with_path(gtk_text(options.id).c_str(), icon_name.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons.path().c_str()));
  if (options.tooltip) {
    const auto tooltip = gtk_text(*options.tooltip);
    app_indicator_set_title(indicator.get(), tooltip.c_str());
    app_indicator_set_icon_full(indicator.get(), icon_name.c_str(), tooltip.c_str());
  }
  if (options.title) {
    const auto title = gtk_text(*options.title);
    app_indicator_set_label(indicator.get(), title.c_str(), title.c_str());
  }
  ToplevelPtr menu;
  if (options.menu) {
    menu = build_menu(*options.menu, [&host](const std::string& id) { host.menu_event(id); });
    app_indicator_set_menu(indicator.get(), GTK_MENU(menu.get()));
  }
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayIndicator>(new TrayIndicator(std::move(menu), std::move(indicator)));
}

}  // namespace shell::gtk
