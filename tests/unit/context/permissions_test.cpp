// The tables of the page permissions: manifests and the resolved allowed commands.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "built_context.h"
#include "context/build_settings.h"

namespace quillory {
namespace {

const shell::PermissionManifests& manifests() { return built_context().permission_manifests; }
const shell::ResolvedPermissions& permissions() { return built_context().permissions; }

TEST(PermissionManifests, FourteenManifestsWithTheirCounts) {
  struct Expected {
    std::size_t permissions;
    std::optional<std::size_t> default_set;
  };
  const std::vector<std::pair<std::string, Expected>> expected = {
      {"__app-acl__", {12, std::nullopt}},
      {"core", {0, 9}},
      {"core:app", {36, 8}},
      {"core:event", {8, 4}},
      {"core:image", {10, 5}},
      {"core:menu", {44, 22}},
      {"core:path", {18, 9}},
      {"core:resources", {2, 1}},
      {"core:tray", {32, 16}},
      {"core:webview", {36, 4}},
      {"core:window", {158, 28}},
      {"deep-link", {8, 1}},
      {"updater", {8, 4}},
      {"window-state", {6, 3}},
  };
  ASSERT_EQ(manifests().size(), expected.size());
  std::size_t total = 0;
  auto it = manifests().begin();
  for (const auto& [key, counts] : expected) {
    ASSERT_EQ(it->first, key);
    const auto& manifest = it->second;
    EXPECT_EQ(manifest.permissions.size(), counts.permissions) << key;
    ASSERT_EQ(manifest.default_set.has_value(), counts.default_set.has_value()) << key;
    if (counts.default_set) {
      EXPECT_EQ(manifest.default_set->identifier, "default") << key;
      EXPECT_EQ(manifest.default_set->description, "") << key;
      EXPECT_EQ(manifest.default_set->permissions.size(), *counts.default_set) << key;
    }
    EXPECT_TRUE(manifest.permission_sets.empty()) << key;
    EXPECT_FALSE(manifest.global_scope_schema.has_value()) << key;
    total += manifest.permissions.size();
    ++it;
  }
  EXPECT_EQ(total, 378u);
}

TEST(PermissionManifests, EveryPermissionIsAnAllowOrDenyOfOneCommand) {
  for (const auto& [key, manifest] : manifests()) {
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.description.has_value()) << id;
      EXPECT_FALSE(permission.scope_allow.has_value()) << id;
      EXPECT_FALSE(permission.scope_deny.has_value()) << id;
      EXPECT_FALSE(permission.platforms.has_value()) << id;
      EXPECT_FALSE(permission.version.has_value()) << id;
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << key << " " << id;
      const auto& named = allow ? permission.allowed_commands : permission.denied_commands;
      const auto& other = allow ? permission.denied_commands : permission.allowed_commands;
      ASSERT_EQ(named.size(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      std::string command = id.substr(allow ? 6 : 5);
      std::ranges::replace(command, '-', '_');
      EXPECT_EQ(named[0], command) << id;
      // Its partner exists.
      EXPECT_TRUE(
          manifest.permissions.contains((allow ? "deny-" : "allow-") + id.substr(allow ? 6 : 5)))
          << id;
    }
  }
}

TEST(PermissionManifests, AppAclDeclaresTheSixOwnCommands) {
  const auto& app = manifests().at("__app-acl__");
  std::vector<std::string> ids;
  for (const auto& [id, permission] : app.permissions) ids.push_back(id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"allow-hide-widget", "allow-open-browser", "allow-open-main",
                                      "allow-quit-app", "allow-widget-fit", "allow-widget-menu",
                                      "deny-hide-widget", "deny-open-browser", "deny-open-main",
                                      "deny-quit-app", "deny-widget-fit", "deny-widget-menu"}));
  EXPECT_FALSE(app.default_set.has_value());
}

TEST(PermissionManifests, CoreDefaultTakesInTheNineModuleDefaults) {
  EXPECT_EQ(manifests().at("core").default_set->permissions,
            (std::vector<std::string>{
                "core:app:default", "core:event:default", "core:image:default", "core:menu:default",
                "core:path:default", "core:resources:default", "core:tray:default",
                "core:webview:default", "core:window:default"}));
}

TEST(PermissionManifests, DefaultSetsReferTheirOwnAllowPermissions) {
  for (const auto& [key, manifest] : manifests()) {
    if (key == "core" || !manifest.default_set) continue;
    for (const auto& reference : manifest.default_set->permissions) {
      EXPECT_TRUE(reference.starts_with("allow-")) << key << " " << reference;
      EXPECT_TRUE(manifest.permissions.contains(reference)) << key << " " << reference;
    }
  }
  const auto& window_default = manifests().at("core:window").default_set->permissions;
  EXPECT_EQ(std::ranges::count(window_default, "allow-start-dragging"), 0);
}

TEST(PermissionManifests, RefusedCommandsExistAsDeclaredNames) {
  EXPECT_TRUE(manifests().at("core:window").permissions.contains("allow-set-size"));
  EXPECT_TRUE(manifests().at("core:window").permissions.contains("allow-hide"));
  EXPECT_TRUE(manifests().at("core:app").permissions.contains("allow-exit"));
  EXPECT_TRUE(manifests().at("updater").permissions.contains("allow-check"));
  EXPECT_TRUE(manifests().at("deep-link").permissions.contains("allow-get-current"));
  EXPECT_TRUE(manifests().at("window-state").permissions.contains("allow-save-window-state"));
}

TEST(AllowedCommands, TheHundredAndFourKeys) {
  std::vector<std::string> expected = {"hide_widget", "open_browser", "open_main",
                                       "quit_app",    "widget_fit",   "widget_menu"};
  const std::map<std::string, std::vector<std::string>> modules = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "velmo_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory", "resolve_external_bin"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible", "show_menu"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "start_dragging",
        "theme",
        "title"}},
  };
  for (const auto& [module, names] : modules) {
    for (const auto& name : names) expected.push_back("plugin:" + module + "|" + name);
  }
  std::ranges::sort(expected);
  ASSERT_EQ(expected.size(), 104u);

  std::vector<std::string> keys;
  for (const auto& [key, grants] : permissions().allowed_commands) keys.push_back(key);
  EXPECT_EQ(keys, expected);
  // Ordered by bytes: three own names before every plugin key, three after.
  EXPECT_EQ(keys[2], "open_main");
  EXPECT_TRUE(keys[3].starts_with("plugin:"));
  EXPECT_TRUE(keys[100].starts_with("plugin:"));
  EXPECT_EQ(keys[101], "quit_app");
}

TEST(AllowedCommands, EveryKeyHasTheFiveGrantsInOrder) {
  const std::string host(build_settings::web_app_host);
  const std::string domain(build_settings::product_domain);
  const std::vector<std::string> remote = {"http://localhost:*", "http://127.0.0.1:*",
                                           "https://" + host, "https://*." + domain};
  if (host == "app.quillory.com") {
    EXPECT_EQ(remote[2].size(), 24u);
    EXPECT_EQ(remote[3], "https://*.quillory.com");
    EXPECT_EQ(remote[3].size(), 22u);
  }
  for (const auto& [key, grants] : permissions().allowed_commands) {
    ASSERT_EQ(grants.size(), 5u) << key;
    EXPECT_TRUE(grants[0].context.is_local()) << key;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      if (i > 0) {
        ASSERT_FALSE(grants[i].context.is_local()) << key;
        EXPECT_EQ(grants[i].context.remote->text, remote[i - 1]) << key;
        EXPECT_NE(grants[i].context.remote->pattern, nullptr) << key;
      }
      ASSERT_EQ(grants[i].windows.size(), 2u) << key;
      EXPECT_EQ(grants[i].windows[0].text(), "main") << key;
      EXPECT_EQ(grants[i].windows[1].text(), "widget") << key;
      EXPECT_TRUE(grants[i].webviews.empty()) << key;
      EXPECT_FALSE(grants[i].scope.has_value()) << key;
    }
  }
}

TEST(AllowedCommands, RemotePatternsAreWidenedToEveryPath) {
  for (const auto& grant : permissions().allowed_commands.at("widget_fit")) {
    if (grant.context.is_local()) continue;
    const auto& pattern = *grant.context.remote->pattern;
    EXPECT_EQ(pattern.pathname(), "*") << grant.context.remote->text;
    EXPECT_EQ(pattern.search(), "*") << grant.context.remote->text;
    EXPECT_EQ(pattern.hash(), "*") << grant.context.remote->text;
  }
}

TEST(ResolvedPermissions, NothingDeniedNoScopesOwnCommandsChecked) {
  EXPECT_TRUE(permissions().denied_commands.empty());
  EXPECT_TRUE(permissions().command_scopes.empty());
  EXPECT_TRUE(permissions().global_scopes.empty());
  EXPECT_TRUE(permissions().app_commands_checked);
}

}  // namespace
}  // namespace quillory
