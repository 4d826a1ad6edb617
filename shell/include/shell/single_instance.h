#pragma once
// One instance per user: a later launch hands its arguments and working directory to the
// running one over a Unix-domain socket and ends with status 0.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/service.h"

namespace shell {

using SecondLaunchHandler =
    std::function<void(const App&, std::vector<std::string> arguments, std::string cwd)>;

class SingleInstance : public Service {
 public:
  explicit SingleInstance(SecondLaunchHandler handler);
  ~SingleInstance() override;
  Result<std::optional<int>> start(const App& app) override;

  // "/tmp/{}_si.sock", the identifier with '.' and '-' written as '_'.
  static std::filesystem::path socket_path(std::string_view identifier);

 private:
  struct Listener;
  SecondLaunchHandler handler_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace shell
