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
  // libcurl's and TLS's libraries only now, off the start's path: loaded on this thread (the
  // update task's), so that the main thread does not spend the time while the first page
  // loads, and set up on the main thread, which an exit cannot race (a worker doing it could
  // meet the exit's teardown).
  if (!updater::load()) return fail("the updater's HTTP module could not be loaded");
  bool ready = false;
  auto asked = app.run_on_main_thread_and_wait([&ready] { ready = updater::initialize(); });
  if (!asked) return std::unexpected(asked.error());
  if (!ready) return fail("libcurl could not be initialised");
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
