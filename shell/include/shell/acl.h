#pragma once
// Page permissions: which command a page may call, from which window and origin.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"
#include "shell/url.h"
#include "shell/url_pattern.h"

namespace shell {

// Glob over window labels: '*' any run, '?' one character, '[...]' a class.
class GlobPattern {
 public:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

struct RemotePattern {
  std::string text;
  std::shared_ptr<const UrlPattern> pattern;
};

// Local content (pages the shell serves itself), or a remote URL pattern.
struct GrantContext {
  std::optional<RemotePattern> remote;  // nullopt: local content
  bool is_local() const { return !remote.has_value(); }
};

struct CommandGrant {
  GrantContext context;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::size_t> scope;
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedPermissions {
  CommandGrants allowed_commands;
  CommandGrants denied_commands;
  std::map<std::size_t, Json> command_scopes;
  std::map<std::string, Json> global_scopes;
  bool app_commands_checked = false;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct ManifestPermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<Json>> scope_allow;
  std::optional<std::vector<Json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, ManifestPermission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<Json> global_scope_schema;
};

using PermissionManifests = std::map<std::string, PermissionManifest>;

// Where a page call comes from.
struct CallOrigin {
  bool local = false;
  const Url* url = nullptr;  // the page's current URL when not local
};

// The check every page call passes before any handler runs.
bool is_command_allowed(const ResolvedPermissions& permissions, std::string_view command,
                        std::string_view window_label, const CallOrigin& origin);

}  // namespace shell
