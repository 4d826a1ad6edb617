#include "context/application_context.h"

#include <utility>

#include "context/assets.h"
#include "context/configuration.h"
#include "context/permissions.h"
#include "context/window_icon.h"
#include "shell/scripts.h"

namespace quillory {

shell::Result<shell::ApplicationContext> build_application_context(
    EmbeddedAssetsDescription assets) {
  shell::Config config = build_config();
  auto embedded = make_embedded_assets(std::move(assets));
  auto package_info = build_package_info();
  if (!package_info) return std::unexpected(std::move(package_info.error()));

  shell::PermissionManifests manifests = build_permission_manifests();
  auto permissions = resolve_permissions(manifests);
  if (!permissions) return std::unexpected(std::move(permissions.error()));
  // The own commands go through the same check as the shell's.
  permissions->app_commands_checked = true;

  return shell::ApplicationContext{
      .config = std::move(config),
      .assets = std::move(embedded),
      .default_window_icon = default_window_icon(),
      .app_icon = std::nullopt,
      .tray_icon = std::nullopt,
      .package_info = std::move(*package_info),
      .permission_manifests = std::move(manifests),
      .permissions = std::move(*permissions),
      .page_scripts = {shell::scripts::core, shell::scripts::deep_link, shell::scripts::updater,
                       shell::scripts::window_state},
  };
}

shell::Result<shell::ApplicationContext> build_context_on_thread(EmbeddedAssetsDescription assets) {
  return build_application_context(std::move(assets));
}

}  // namespace quillory
