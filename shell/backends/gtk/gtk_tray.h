#pragma once
// Tray icons as Ayatana AppIndicators (StatusNotifierItem, with an X11 status icon where no
// StatusNotifier host runs).
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "shell/detail/backend.h"
#include "shell/tray.h"

namespace shell::gtk {

// A folder of this process's own, for the icon files that AppIndicator loads by name; removed
// with everything in it when it goes.
class IconFolder {
 public:
  static Result<std::unique_ptr<IconFolder>> create();
  ~IconFolder();
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes the image as a PNG and gives the icon name to load it by.
  Result<std::string> write_icon(const Image& image);

 private:
  explicit IconFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void add_to_icon_theme() const;
  std::filesystem::path path_;
  int icons_written_ = 0;
};

class TrayIndicator {
 public:
  static Result<std::unique_ptr<TrayIndicator>> create(const TrayOptions& options,
                                                       IconFolder& icons,
                                                       detail::BackendHost& host);
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  AppIndicator* indicator() const { return indicator_.get(); }

 private:
  TrayIndicator(ToplevelPtr menu, GObjectPtr<AppIndicator> indicator)
      : menu_(std::move(menu)), indicator_(std::move(indicator)) {}
  // The indicator goes first: it holds the menu.
  ToplevelPtr menu_;
  GObjectPtr<AppIndicator> indicator_;
};

}  // namespace shell::gtk
