#include "context/configuration.h"

#include <map>
#include <string>
#include <string_view>

#include "context/build_settings.h"

namespace quillory {
namespace {

constexpr std::string_view product_name = "Quillory";
constexpr std::string_view version_text = "0.1.6";
constexpr std::string_view bundle_identifier = "com.quillory.desktop";
constexpr std::string_view description = "Quillory on the desktop, as a small always-on-top widget";
constexpr std::string_view package_name = "quillory-desktop";
constexpr std::string_view link_scheme = "quillory";

shell::BundleSettings bundle_settings() {
  return {.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"},
          .macos_minimum_system_version = "10.13",
          .ios_minimum_system_version = "15.0",
          .android_min_sdk = 24,
          .dmg = {.window_width = 660,
                  .window_height = 400,
                  .app_x = 180,
                  .app_y = 170,
                  .applications_link_x = 480,
                  .applications_link_y = 170},
          .linux_package_release = "1"};
}

shell::Json deep_link_settings() {
  shell::Json schemes = shell::Json::array({link_scheme});
  shell::Json desktop = shell::Json::object();
  desktop["schemes"] = std::move(schemes);
  shell::Json settings = shell::Json::object();
  settings["desktop"] = std::move(desktop);
  return settings;
}

shell::Json updater_settings() {
  shell::Json endpoints = shell::Json::array({build_settings::update_endpoint});
  shell::Json windows = shell::Json::object();
  windows["installMode"] = "passive";  // Windows installers only
  shell::Json settings = shell::Json::object();
  settings["endpoints"] = std::move(endpoints);
  settings["pubkey"] = build_settings::update_pubkey;
  settings["windows"] = std::move(windows);
  return settings;
}

}  // namespace

shell::Config build_config() {
  std::map<std::string, shell::Json> plugins;
  plugins.emplace("deep-link", deep_link_settings());
  plugins.emplace("updater", updater_settings());
  return {.product_name = std::string(product_name),
          .version = std::string(version_text),
          .identifier = std::string(bundle_identifier),
          .frontend_dist = "../dist",
          .with_global_page_interface = true,
          .macos_private_api = true,  // the widget's transparency needs it
          .csp = std::nullopt,
          .freeze_prototype = false,
          .bundle = bundle_settings(),
          .plugins = std::move(plugins)};
}

shell::Result<shell::PackageInfo> build_package_info() {
  auto version = shell::SemVer::parse(version_text);
  if (!version) {
    return shell::fatal_error("invalid package version: " + version.error().message);
  }
  return shell::PackageInfo{.name = std::string(product_name),
                            .version = std::move(*version),
                            .authors = "",
                            .description = std::string(description),
                            .package_name = std::string(package_name)};
}

}  // namespace quillory
