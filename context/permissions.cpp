#include "context/permissions.h"

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/build_settings.h"
#include "shell/url_pattern.h"

namespace quillory {
namespace {

struct Command {
  std::string_view name;
  bool in_default_set = true;
};

constexpr bool extra = false;  // declared, but not in the module's default set

struct Module {
  std::string_view manifest_key;
  std::span<const Command> commands;
  bool has_default_set = true;
};

// The program's own commands, called by their bare names.
constexpr std::string_view own_manifest_key = "__app-acl__";
constexpr Command own_commands[] = {{"hide_widget"}, {"open_browser"}, {"open_main"},
                                    {"quit_app"},    {"widget_fit"},   {"widget_menu"}};

constexpr Command app_commands[] = {
    {"bundle_type"},
    {"identifier"},
    {"name"},
    {"register_listener"},
    {"remove_listener"},
    {"supports_multiple_windows"},
    {"velmo_version"},
    {"version"},
    {"default_window_icon", extra},
    {"exit", extra},
    {"hide", extra},
    {"list_data_stores", extra},
    {"remove_data_store", extra},
    {"restart", extra},
    {"set_activation_policy", extra},
    {"set_dock_visibility", extra},
    {"set_theme", extra},
    {"show", extra},
};

constexpr Command event_commands[] = {{"emit"}, {"emit_to"}, {"listen"}, {"unlisten"}};

constexpr Command image_commands[] = {{"from_bytes"}, {"from_path"}, {"new"}, {"rgba"}, {"size"}};

constexpr Command menu_commands[] = {
    {"append"},
    {"create_default"},
    {"get"},
    {"insert"},
    {"is_checked"},
    {"is_enabled"},
    {"items"},
    {"new"},
    {"popup"},
    {"prepend"},
    {"remove"},
    {"remove_at"},
    {"set_accelerator"},
    {"set_as_app_menu"},
    {"set_as_help_menu_for_nsapp"},
    {"set_as_window_menu"},
    {"set_as_windows_menu_for_nsapp"},
    {"set_checked"},
    {"set_enabled"},
    {"set_icon"},
    {"set_text"},
    {"text"},
};

constexpr Command path_commands[] = {
    {"basename"},  {"dirname"}, {"extname"},           {"is_absolute"},          {"join"},
    {"normalize"}, {"resolve"}, {"resolve_directory"}, {"resolve_external_bin"},
};

constexpr Command resources_commands[] = {{"close"}};

constexpr Command tray_commands[] = {
    {"get_by_id"},
    {"new"},
    {"remove_by_id"},
    {"set_icon"},
    {"set_icon_as_template"},
    {"set_icon_templated"},
    {"set_icon_with_as_template"},
    {"set_menu"},
    {"set_native_icon"},
    {"set_show_menu_on_left_click"},
    {"set_show_menu_on_right_click"},
    {"set_temp_dir_path"},
    {"set_title"},
    {"set_tooltip"},
    {"set_visible"},
    {"show_menu"},
};

constexpr Command webview_commands[] = {
    {"get_all_webviews"},
    {"internal_toggle_devtools"},
    {"webview_position"},
    {"webview_size"},
    {"clear_all_browsing_data", extra},
    {"create_webview", extra},
    {"create_webview_window", extra},
    {"print", extra},
    {"reparent", extra},
    {"set_webview_auto_resize", extra},
    {"set_webview_background_color", extra},
    {"set_webview_focus", extra},
    {"set_webview_position", extra},
    {"set_webview_size", extra},
    {"set_webview_zoom", extra},
    {"webview_close", extra},
    {"webview_hide", extra},
    {"webview_show", extra},
};

// Of the default set only internal_toggle_maximize acts on a window; start_dragging is granted
// on its own.
constexpr Command window_commands[] = {
    {"activity_name"},
    {"available_monitors"},
    {"current_monitor"},
    {"cursor_position"},
    {"get_all_windows"},
    {"inner_position"},
    {"inner_size"},
    {"internal_toggle_maximize"},
    {"is_always_on_top"},
    {"is_closable"},
    {"is_decorated"},
    {"is_enabled"},
    {"is_focused"},
    {"is_fullscreen"},
    {"is_maximizable"},
    {"is_maximized"},
    {"is_minimizable"},
    {"is_minimized"},
    {"is_resizable"},
    {"is_visible"},
    {"monitor_from_point"},
    {"outer_position"},
    {"outer_size"},
    {"primary_monitor"},
    {"scale_factor"},
    {"scene_identifier"},
    {"theme"},
    {"title"},
    {"start_dragging", extra},
    {"center", extra},
    {"close", extra},
    {"create", extra},
    {"destroy", extra},
    {"hide", extra},
    {"maximize", extra},
    {"minimize", extra},
    {"request_user_attention", extra},
    {"set_always_on_bottom", extra},
    {"set_always_on_top", extra},
    {"set_background_color", extra},
    {"set_badge_count", extra},
    {"set_badge_label", extra},
    {"set_closable", extra},
    {"set_content_protected", extra},
    {"set_control_buttons_position", extra},
    {"set_cursor_grab", extra},
    {"set_cursor_icon", extra},
    {"set_cursor_position", extra},
    {"set_cursor_visible", extra},
    {"set_decorations", extra},
    {"set_effects", extra},
    {"set_enabled", extra},
    {"set_focus", extra},
    {"set_focusable", extra},
    {"set_fullscreen", extra},
    {"set_icon", extra},
    {"set_ignore_cursor_events", extra},
    {"set_max_size", extra},
    {"set_maximizable", extra},
    {"set_min_size", extra},
    {"set_minimizable", extra},
    {"set_opacity", extra},
    {"set_overlay_icon", extra},
    {"set_position", extra},
    {"set_progress_bar", extra},
    {"set_resizable", extra},
    {"set_shadow", extra},
    {"set_simple_fullscreen", extra},
    {"set_size", extra},
    {"set_size_constraints", extra},
    {"set_skip_taskbar", extra},
    {"set_theme", extra},
    {"set_title", extra},
    {"set_title_bar_style", extra},
    {"set_visible_on_all_workspaces", extra},
    {"show", extra},
    {"start_resize_dragging", extra},
    {"unmaximize", extra},
    {"unminimize", extra},
};

constexpr Command deep_link_commands[] = {
    {"get_current"}, {"is_registered", extra}, {"register", extra}, {"unregister", extra}};

constexpr Command updater_commands[] = {
    {"check"}, {"download"}, {"download_and_install"}, {"install"}};

constexpr Command window_state_commands[] = {
    {"filename"}, {"restore_state"}, {"save_window_state"}};

constexpr std::string_view core_manifest_key = "core";
constexpr std::string_view core_prefix = "core:";

constexpr Module core_modules[] = {
    {"core:app", app_commands},       {"core:event", event_commands},
    {"core:image", image_commands},   {"core:menu", menu_commands},
    {"core:path", path_commands},     {"core:resources", resources_commands},
    {"core:tray", tray_commands},     {"core:webview", webview_commands},
    {"core:window", window_commands},
};

constexpr Module other_modules[] = {
    {own_manifest_key, own_commands, false},
    {"deep-link", deep_link_commands},
    {"updater", updater_commands},
    {"window-state", window_state_commands},
};

constexpr std::string_view default_set_id = "default";

// What the application grants: references "<manifest>:<permission or set>".
constexpr std::string_view granted_permissions[] = {
    "core:default",
    "core:window:allow-start-dragging",
    "__app-acl__:allow-hide-widget",
    "__app-acl__:allow-open-browser",
    "__app-acl__:allow-open-main",
    "__app-acl__:allow-quit-app",
    "__app-acl__:allow-widget-fit",
    "__app-acl__:allow-widget-menu",
};

constexpr std::string_view granted_windows[] = {"main", "widget"};

std::string permission_id(std::string_view verb, std::string_view command) {
  std::string id(verb);
  id += '-';
  for (const char c : command) id += c == '_' ? '-' : c;
  return id;
}

shell::PermissionManifest module_manifest(const Module& module) {
  shell::PermissionManifest manifest;
  for (const Command& command : module.commands) {
    for (const bool allow : {true, false}) {
      shell::ManifestPermission permission;
      permission.identifier = permission_id(allow ? "allow" : "deny", command.name);
      (allow ? permission.allowed_commands : permission.denied_commands).emplace_back(command.name);
      std::string identifier = permission.identifier;
      manifest.permissions.emplace(std::move(identifier), std::move(permission));
    }
  }
  if (module.has_default_set) {
    shell::PermissionSet set{
        .identifier = std::string(default_set_id), .description = "", .permissions = {}};
    for (const Command& command : module.commands) {
      if (command.in_default_set) set.permissions.push_back(permission_id("allow", command.name));
    }
    manifest.default_set = std::move(set);
  }
  return manifest;
}

shell::PermissionManifest core_manifest() {
  shell::PermissionSet set{
      .identifier = std::string(default_set_id), .description = "", .permissions = {}};
  for (const Module& module : core_modules) {
    set.permissions.push_back(std::string(module.manifest_key) + ':' + std::string(default_set_id));
  }
  shell::PermissionManifest manifest;
  manifest.default_set = std::move(set);
  return manifest;
}

// The key a page sends: bare for the own commands, "plugin:<module>|<name>" otherwise, the
// module being a core manifest's key without "core:".
std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == own_manifest_key) return std::string(command);
  if (manifest_key.starts_with(core_prefix)) manifest_key.remove_prefix(core_prefix.size());
  std::string key = "plugin:";
  key += manifest_key;
  key += '|';
  key += command;
  return key;
}

struct ResolvedCommands {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

// Follows a reference "<manifest>:<id>" to a permission, or through a default set to the
// references it holds; a bare reference inside a set names an id of that set's own manifest.
void resolve_reference(const shell::PermissionManifests& manifests, std::string_view reference,
                       ResolvedCommands& out) {
  const auto split = reference.rfind(':');
  const std::string manifest_key(reference.substr(0, split));
  const std::string_view id = reference.substr(split + 1);
  const shell::PermissionManifest& manifest = manifests.at(manifest_key);

  const auto expand = [&](const shell::PermissionSet& set) {
    for (const std::string& inner : set.permissions) {
      resolve_reference(manifests,
                        inner.find(':') == std::string::npos ? manifest_key + ':' + inner : inner,
                        out);
    }
  };
  if (id == default_set_id && manifest.default_set) return expand(*manifest.default_set);
  const shell::ManifestPermission& permission = manifest.permissions.at(std::string(id));
  for (const auto& name : permission.allowed_commands) {
    out.allowed.insert(command_key(manifest_key, name));
  }
  for (const auto& name : permission.denied_commands) {
    out.denied.insert(command_key(manifest_key, name));
  }
}

// The pattern text in constructor-string syntax, with an open path, query and fragment
// widened to "*" so that the origin's every page matches.
shell::Result<shell::RemotePattern> compile_remote_pattern(std::string text) {
  auto init = shell::UrlPattern::parse_constructor_string(text);
  if (!init) {
    return shell::fatal_error("invalid origin pattern " + text + ": " + init.error().message);
  }
  const auto widen = [](std::optional<std::string>& component, bool slash_is_open) {
    if (!component || component->empty() || (slash_is_open && *component == "/")) {
      component.emplace("*");  // emplace, not assign: GCC 12 warns falsely (-Wrestrict) on assign
    }
  };
  widen(init->pathname, true);
  widen(init->search, false);
  widen(init->hash, false);
  auto pattern = shell::UrlPattern::create(*init);
  if (!pattern) {
    return shell::fatal_error("invalid origin pattern " + text + ": " + pattern.error().message);
  }
  return shell::RemotePattern{std::move(text),
                              std::make_shared<const shell::UrlPattern>(std::move(*pattern))};
}

std::vector<shell::GlobPattern> window_globs() {
  std::vector<shell::GlobPattern> globs;
  for (const auto label : granted_windows) globs.emplace_back(std::string(label));
  return globs;
}

// Local content first, then the remote origins; the compiled patterns are shared by all keys.
std::vector<shell::CommandGrant> grants(std::span<const shell::RemotePattern> remotes) {
  std::vector<shell::CommandGrant> list;
  list.reserve(1 + remotes.size());
  list.push_back({.context = {}, .windows = window_globs(), .webviews = {}, .scope = {}});
  for (const auto& remote : remotes) {
    list.push_back({.context = {remote}, .windows = window_globs(), .webviews = {}, .scope = {}});
  }
  return list;
}

shell::CommandGrants grant_table(const std::set<std::string>& keys,
                                 std::span<const shell::RemotePattern> remotes) {
  shell::CommandGrants table;
  for (const auto& key : keys) table.emplace(key, grants(remotes));
  return table;
}

}  // namespace

std::array<std::string, 4> remote_origin_patterns() {
  return {"http://localhost:*", "http://127.0.0.1:*",
          "https://" + std::string(build_settings::web_app_host),
          "https://*." + std::string(build_settings::product_domain)};
}

shell::PermissionManifests build_permission_manifests() {
  shell::PermissionManifests manifests;
  manifests.emplace(core_manifest_key, core_manifest());
  for (const Module& module : core_modules) {
    manifests.emplace(module.manifest_key, module_manifest(module));
  }
  for (const Module& module : other_modules) {
    manifests.emplace(module.manifest_key, module_manifest(module));
  }
  return manifests;
}

shell::Result<shell::ResolvedPermissions> resolve_permissions(
    const shell::PermissionManifests& manifests) {
  std::vector<shell::RemotePattern> remotes;
  for (auto& text : remote_origin_patterns()) {
    auto remote = compile_remote_pattern(std::move(text));
    if (!remote) return std::unexpected(std::move(remote.error()));
    remotes.push_back(std::move(*remote));
  }
  ResolvedCommands commands;
  for (const auto reference : granted_permissions)
    resolve_reference(manifests, reference, commands);

  shell::ResolvedPermissions permissions;
  permissions.allowed_commands = grant_table(commands.allowed, remotes);
  permissions.denied_commands = grant_table(commands.denied, remotes);
  return permissions;
}

}  // namespace quillory
