#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "built_context.h"
#include "context/build_settings.h"

namespace quillory {
namespace {

constexpr std::string_view default_host = "app.quillory.com";

std::vector<std::string> keys_of(const shell::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::string base64_decode(std::string_view text) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto value = alphabet.find(c);
    if (value == std::string_view::npos) return {};
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

TEST(Configuration, Identity) {
  const auto& config = built_context().config;
  EXPECT_EQ(config.product_name, "Quillory");
  EXPECT_EQ(config.version, "0.1.6");
  EXPECT_EQ(config.identifier, "com.quillory.desktop");
  EXPECT_EQ(config.identifier.size(), 20u);
  EXPECT_EQ(config.frontend_dist, "../dist");
}

TEST(Configuration, ApplicationSettings) {
  const auto& config = built_context().config;
  EXPECT_TRUE(config.with_global_page_interface);
  EXPECT_TRUE(config.macos_private_api);
  EXPECT_FALSE(config.csp.has_value());
  EXPECT_FALSE(config.freeze_prototype);
}

TEST(Configuration, PackagingSettings) {
  const auto& bundle = built_context().config.bundle;
  EXPECT_EQ(bundle.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
  EXPECT_EQ(bundle.macos_minimum_system_version, "10.13");
  EXPECT_EQ(bundle.ios_minimum_system_version, "15.0");
  EXPECT_EQ(bundle.android_min_sdk, 24u);
  EXPECT_EQ(bundle.dmg.window_width, 660u);
  EXPECT_EQ(bundle.dmg.window_height, 400u);
  EXPECT_EQ(bundle.dmg.app_x, 180);
  EXPECT_EQ(bundle.dmg.app_y, 170);
  EXPECT_EQ(bundle.dmg.applications_link_x, 480);
  EXPECT_EQ(bundle.dmg.applications_link_y, 170);
  EXPECT_EQ(bundle.linux_package_release, "1");
}

TEST(PluginSettings, HoldExactlyTheDeepLinkAndUpdaterEntries) {
  const auto& plugins = built_context().config.plugins;
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_TRUE(plugins.contains("deep-link"));
  EXPECT_TRUE(plugins.contains("updater"));
}

TEST(PluginSettings, DeepLinkDeclaresTheOneLowerCaseScheme) {
  const auto& deep_link = built_context().config.plugins.at("deep-link");
  EXPECT_EQ(deep_link.dump(), R"({"desktop":{"schemes":["quillory"]}})");
  EXPECT_NE(deep_link["desktop"]["schemes"][0], built_context().config.product_name);
}

TEST(PluginSettings, UpdaterKeysInOrderWithEndpointKeyAndInstallMode) {
  const auto& updater = built_context().config.plugins.at("updater");
  EXPECT_EQ(keys_of(updater), (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

  ASSERT_TRUE(updater["endpoints"].is_array());
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const auto endpoint = updater["endpoints"][0].get<std::string>();
  EXPECT_EQ(endpoint, build_settings::update_endpoint);
  // The test build may point the endpoint at a closed loopback port instead of the default.
  if (build_settings::web_app_host == default_host && !endpoint.starts_with("https://127.")) {
    EXPECT_EQ(endpoint, "https://app.quillory.com/desktop/latest.json");
    EXPECT_EQ(endpoint.size(), 44u);
  }

  const auto pubkey = updater["pubkey"].get<std::string>();
  EXPECT_EQ(pubkey, build_settings::update_pubkey);
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_TRUE(base64_decode(pubkey).starts_with("untrusted comment: minisign public key"));

  EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
}

TEST(PluginSettings, QuilloryUrlChangesNeitherTheEndpointNorTheOrigins) {
  const auto* before = std::getenv("QUILLORY_URL");
  const std::string saved = before ? before : "";
  ::setenv("QUILLORY_URL", "https://elsewhere.example.org", 1);
  auto rebuilt = build_application_context(embedded_assets());
  if (before) {
    ::setenv("QUILLORY_URL", saved.c_str(), 1);
  } else {
    ::unsetenv("QUILLORY_URL");
  }
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  EXPECT_EQ(rebuilt->config.plugins.at("updater"), built_context().config.plugins.at("updater"));
  const auto& grants = rebuilt->permissions.allowed_commands.at("widget_fit");
  const auto& expected = built_context().permissions.allowed_commands.at("widget_fit");
  ASSERT_EQ(grants.size(), expected.size());
  for (std::size_t i = 1; i < grants.size(); ++i) {
    EXPECT_EQ(grants[i].context.remote->text, expected[i].context.remote->text);
  }
}

TEST(PackageInfo, Values) {
  const auto& info = built_context().package_info;
  EXPECT_EQ(info.name, "Quillory");
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description.size(), 56u);
  EXPECT_TRUE(info.description.starts_with("Quillory"));
  EXPECT_EQ(info.package_name, "quillory-desktop");
}

TEST(PackageInfo, VersionIsTheSemanticVersion016) {
  const auto& version = built_context().package_info.version;
  EXPECT_EQ(version.major, 0u);
  EXPECT_EQ(version.minor, 1u);
  EXPECT_EQ(version.patch, 6u);
  EXPECT_EQ(version.pre, "");
  EXPECT_EQ(version.build, "");
  EXPECT_EQ(version.to_string(), "0.1.6");
  // A release is an update only when it is greater.
  EXPECT_FALSE(*shell::SemVer::parse("0.1.6") > version);
  EXPECT_TRUE(*shell::SemVer::parse("0.1.7") > version);
  EXPECT_TRUE(*shell::SemVer::parse("0.2.0") > version);
  EXPECT_FALSE(*shell::SemVer::parse("0.1.6-rc.1") > version);
}

}  // namespace
}  // namespace quillory
