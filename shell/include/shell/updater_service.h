#pragma once
// The updater as a service of the shell: its endpoint and key come from the "updater" plugin
// settings of the configuration.
#include "shell/app.h"
#include "shell/service.h"
#include "shell/updater.h"

namespace shell {

class UpdaterService : public Service {
 public:
  Result<std::optional<int>> start(const App& app) override;
  // An updater for the running version and executable.
  Result<updater::Updater> updater(const App& app) const;

 private:
  std::string endpoint_;
  std::string pubkey_;
};

Result<updater::Updater> build_updater(const App& app);

}  // namespace shell
