// The check every page call passes, against the permissions the program is built with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "built_context.h"
#include "context/build_settings.h"
#include "shell/acl.h"
#include "shell/url.h"

namespace quillory {
namespace {

constexpr std::string_view local = "local content";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The cases name the default host and domain; a build for another host checks its own.
std::string for_this_build(std::string_view page) {
  std::string text(page);
  replace_all(text, "app.quillory.com", "\x01");
  replace_all(text, "quillory.com", build_settings::product_domain);
  replace_all(text, "\x01", build_settings::web_app_host);
  return text;
}

bool allowed(const shell::ResolvedPermissions& permissions, std::string_view command,
             std::string_view window, std::string_view page) {
  if (page == local)
    return shell::is_command_allowed(permissions, command, window, {.local = true});
  const auto url = shell::Url::parse(for_this_build(page));
  EXPECT_TRUE(url) << page;
  if (!url) return false;
  return shell::is_command_allowed(permissions, command, window, {.local = false, .url = &*url});
}

struct Case {
  std::string_view command;
  std::string_view window;
  std::string_view page;
  bool expected;
};

const Case cases[] = {
    // The web application's origin, any path, query and fragment.
    {"widget_fit", "widget", "https://app.quillory.com/widget", true},
    {"widget_fit", "widget", "https://app.quillory.com", true},
    {"widget_fit", "widget", "https://app.quillory.com/widget?token_hash=abc&type=magiclink", true},
    {"hide_widget", "widget", "https://app.quillory.com/a/b/c?q=1#today", true},
    {"widget_fit", "main", "https://app.quillory.com/#today", true},
    {"widget_fit", "widget", "https://app.quillory.com:443/widget", true},
    {"widget_fit", "widget", "https://app.quillory.com:8443/widget", false},
    // Plain HTTP on loopback, any port or none.
    {"widget_fit", "widget", "http://localhost/widget", true},
    {"widget_fit", "widget", "http://localhost:1420/widget?x#y", true},
    {"quit_app", "widget", "http://localhost:65535/", true},
    {"widget_fit", "widget", "http://127.0.0.1/widget", true},
    {"open_main", "main", "http://127.0.0.1:8080/some/path?q#h", true},
    // HTTPS subdomains of the product's domain, at any depth.
    {"widget_menu", "widget", "https://beta.quillory.com/widget", true},
    {"widget_menu", "widget", "https://a.b.quillory.com/", true},
    // Scheme and host only as written.
    {"widget_fit", "widget", "http://app.quillory.com/widget", false},
    {"widget_fit", "widget", "http://beta.quillory.com/widget", false},
    {"widget_fit", "widget", "https://quillory.com/widget", false},
    {"widget_fit", "widget", "https://localhost/widget", false},
    {"widget_fit", "widget", "https://127.0.0.1/widget", false},
    {"widget_fit", "widget", "https://app.quillory.com.example.org/widget", false},
    {"widget_fit", "widget", "https://evilquillory.com/widget", false},
    {"hide_widget", "widget", "https://elsewhere.example.org/widget", false},
    {"widget_fit", "widget", "http://[::1]:8080/widget", false},
    {"widget_fit", "widget", "file:///tmp/widget.html", false},
    // Local content.
    {"widget_fit", "widget", local, true},
    {"plugin:event|listen", "main", local, true},
    // Windows other than `main` and `widget`, as the label is spelled.
    {"widget_fit", "settings", "https://app.quillory.com/widget", false},
    {"widget_fit", "Widget", "https://app.quillory.com/widget", false},
    {"widget_fit", "widget ", local, false},
    {"widget_fit", "", local, false},
    {"plugin:window|start_dragging", "popup", local, false},
    // Shell commands: the granted ones pass, the rest is refused everywhere.
    {"plugin:window|start_dragging", "widget", "https://app.quillory.com/widget", true},
    {"plugin:window|internal_toggle_maximize", "widget", "https://app.quillory.com/widget", true},
    {"plugin:event|emit_to", "widget", "http://localhost:5173/", true},
    {"plugin:app|version", "widget", "https://app.quillory.com/widget", true},
    {"plugin:updater|check", "widget", "https://app.quillory.com/widget", false},
    {"plugin:updater|check", "widget", local, false},
    {"plugin:deep-link|get_current", "widget", "https://app.quillory.com/widget", false},
    {"plugin:deep-link|get_current", "main", local, false},
    {"plugin:window-state|save_window_state", "widget", "https://app.quillory.com/widget", false},
    {"plugin:window-state|save_window_state", "widget", "http://localhost/", false},
    {"plugin:window|set_size", "widget", "https://app.quillory.com/widget", false},
    {"plugin:window|hide", "widget", local, false},
    {"plugin:app|exit", "widget", "https://app.quillory.com/widget", false},
    {"plugin:app|exit", "main", local, false},
    // Near misses of the own names, refused as sent.
    {"Widget_fit", "widget", "https://app.quillory.com/widget", false},
    {"widget_fit ", "widget", "https://app.quillory.com/widget", false},
    {"widget_", "widget", "https://app.quillory.com/widget", false},
    {"widget_fit", "widget", "https://app.quillory.com/widget", true},
    {"", "widget", local, false},
    {"plugin:window|", "widget", local, false},
    {"window|start_dragging", "widget", local, false},
};

TEST(PermissionCheck, Table) {
  const auto& permissions = built_context().permissions;
  for (const auto& c : cases) {
    EXPECT_EQ(allowed(permissions, c.command, c.window, c.page), c.expected)
        << "command \"" << c.command << "\" window \"" << c.window << "\" page " << c.page;
  }
}

TEST(PermissionCheck, EveryGrantedKeyPassesFromEveryGrantedPlace) {
  const auto& permissions = built_context().permissions;
  for (const auto& [key, grants] : permissions.allowed_commands) {
    for (const auto window : {"main", "widget"}) {
      for (const auto page : {local, std::string_view("http://localhost:3000/"),
                              std::string_view("http://127.0.0.1/"),
                              std::string_view("https://app.quillory.com/widget"),
                              std::string_view("https://www.quillory.com/")}) {
        EXPECT_TRUE(allowed(permissions, key, window, page)) << key << " " << window << " " << page;
      }
    }
  }
}

TEST(PermissionCheck, ARemotePageWithoutAUrlIsRefused) {
  EXPECT_FALSE(shell::is_command_allowed(built_context().permissions, "widget_fit", "widget",
                                         {.local = false, .url = nullptr}));
}

TEST(PermissionCheck, ADeniedMatchRefusesAnAllowedCommand) {
  // The program denies nothing; a table that did must still win over the grants.
  shell::ResolvedPermissions permissions;
  permissions.allowed_commands = built_context().permissions.allowed_commands;
  std::vector<shell::CommandGrant> deny_on_widget(1);
  deny_on_widget[0].windows.emplace_back("widget");
  permissions.denied_commands.emplace("widget_fit", deny_on_widget);

  EXPECT_FALSE(allowed(permissions, "widget_fit", "widget", local));
  EXPECT_TRUE(allowed(permissions, "widget_fit", "main", local));
  EXPECT_TRUE(allowed(permissions, "hide_widget", "widget", local));
}

}  // namespace
}  // namespace quillory
