#include "shell/updater_service.h"

#include "shell/os.h"

namespace shell {

Result<std::optional<int>> UpdaterService::start(const App& app) {
  const auto& plugins = app.config().plugins;
  auto it = plugins.find("updater");
  if (it == plugins.end()) return std::optional<int>{};
  const Json& settings = it->second;
  if (auto endpoints = settings.find("endpoints");
      endpoints != settings.end() && endpoints->is_array() && !endpoints->empty() &&
      endpoints->front().is_string()) {
    endpoint_ = endpoints->front().get<std::string>();
  }
  if (auto key = settings.find("pubkey"); key != settings.end() && key->is_string()) {
    pubkey_ = key->get<std::string>();
  }
  return std::optional<int>{};
}

Result<updater::Updater> UpdaterService::updater(const App& app) const {
  auto executable = os::executable_path();
  if (!executable) return std::unexpected(executable.error());
  updater::Config config;
  config.endpoint = endpoint_;
  config.pubkey = pubkey_;
  config.current_version = app.package_info().version;
  config.targets = updater::build_targets();
  config.executable_path = *executable;
  config.run_on_main_thread = [app](std::function<void()> task) {
    return app.run_on_main_thread(std::move(task));
  };
  return updater::Updater::create(std::move(config));
}

Result<updater::Updater> build_updater(const App& app) {
  auto* service = app.service<UpdaterService>();
  if (!service) return fail("no updater");
  return service->updater(app);
}

}  // namespace shell
