#include <algorithm>
#include <string_view>

#include "shell/acl.h"

namespace shell {
namespace {

bool context_matches(const GrantContext& context, const CallOrigin& origin) {
  if (context.is_local()) return origin.local;
  return !origin.local && origin.url != nullptr && context.remote->pattern->test(*origin.url);
}

// The label test comes first: it is the cheaper of the two.
bool grant_matches(const CommandGrant& grant, std::string_view window_label,
                   const CallOrigin& origin) {
  const bool window_ok = std::ranges::any_of(
      grant.windows, [&](const GlobPattern& glob) { return glob.matches(window_label); });
  return window_ok && context_matches(grant.context, origin);
}

bool any_grant_matches(const CommandGrants& table, std::string_view command,
                       std::string_view window_label, const CallOrigin& origin) {
  const auto entry = table.find(command);
  if (entry == table.end()) return false;
  return std::ranges::any_of(entry->second, [&](const CommandGrant& grant) {
    return grant_matches(grant, window_label, origin);
  });
}

}  // namespace

bool is_command_allowed(const ResolvedPermissions& permissions, std::string_view command,
                        std::string_view window_label, const CallOrigin& origin) {
  if (any_grant_matches(permissions.denied_commands, command, window_label, origin)) return false;
  return any_grant_matches(permissions.allowed_commands, command, window_label, origin);
}

}  // namespace shell
