#pragma once
// The application context: everything the shell is built from, made once at start.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.h"
#include "shell/json.h"
#include "shell/semver.h"

namespace shell {

struct DmgLayout {
  std::uint32_t window_width = 0, window_height = 0;
  std::int32_t app_x = 0, app_y = 0;
  std::int32_t applications_link_x = 0, applications_link_y = 0;
};

struct BundleSettings {
  std::vector<std::string> icon_files;
  std::string macos_minimum_system_version;
  std::string ios_minimum_system_version;
  std::uint32_t android_min_sdk = 0;
  DmgLayout dmg;
  std::string linux_package_release;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  bool with_global_page_interface = false;
  bool macos_private_api = false;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  BundleSettings bundle;
  std::map<std::string, Json> plugins;  // plugin name -> settings
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Embedded assets: lookup by path, decompressed on every lookup.
class Assets {
 public:
  virtual ~Assets() = default;
  virtual void setup() {}
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual void for_each(
      const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& f)
      const = 0;
  virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  Config config;
  std::unique_ptr<Assets> assets;
  Icon default_window_icon;
  std::optional<Icon> app_icon;
  std::optional<Icon> tray_icon;
  PackageInfo package_info;
  PermissionManifests permission_manifests;
  ResolvedPermissions permissions;
  std::vector<std::string_view> page_scripts;  // injected into every page, in order
};

}  // namespace shell
