#pragma once
// The page permissions: the declared manifests and the resolved table the shell checks.
#include <array>
#include <string>

#include "shell/acl.h"
#include "shell/error.h"

namespace quillory {

// The four remote origins whose pages may call commands, besides the shell's local content:
// plain HTTP on loopback (any port), the web application's HTTPS origin and any HTTPS subdomain
// of the product's domain. Fixed at build time; QUILLORY_URL never changes them.
std::array<std::string, 4> remote_origin_patterns();

shell::PermissionManifests build_permission_manifests();

// Resolves the application's one grant (the core defaults, window dragging and the own
// commands, for local content and the remote origins in the windows `main` and `widget`)
// against the manifests. Fails only if a fixed pattern text does not compile.
shell::Result<shell::ResolvedPermissions> resolve_permissions(
    const shell::PermissionManifests& manifests);

}  // namespace quillory
