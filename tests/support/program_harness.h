#pragma once
// Runs the real program assembly on the headless desktop, with a fresh HOME and XDG folders
// and an application identifier of its own, so that harnesses never meet each other.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless_desktop.h"
#include "scoped_env.h"
#include "shell/app.h"
#include "shell/json.h"

namespace quillory::testing {

class ProgramHarness {
 public:
  // `prepare` sets the desktop up (monitors, cursor, failures) before the build.
  explicit ProgramHarness(std::function<void(shell::headless::Desktop&)> prepare = {});
  ~ProgramHarness();

  // Builds the shell from the program's builder and starts its loop (the setup step runs).
  // False when the build ended the run (the stop's code is in build_stop_code).
  bool start();

  shell::headless::Desktop& desktop() { return *desktop_; }
  const shell::App& app() const { return *app_; }
  std::optional<int> build_stop_code;

  // A page call from `label` at `url` (the widget's page when none), answered: the parsed
  // reply {"ok": ...} or {"err": ...}.
  shell::Json call(const std::string& label, const std::string& command,
                   shell::Json payload = shell::Json::object(),
                   std::optional<std::string> url = {});
  std::string message(const std::string& command, const shell::Json& payload) const;

  // Drains the loop until `done` (or a timeout); true when done.
  bool pump_until(const std::function<bool()>& done, int milliseconds = 2000);
  void pump();
  // Runs the loop to its end; the exit code.
  int finish();

  std::filesystem::path home() const { return home_; }
  std::filesystem::path log_file() const;
  std::vector<std::string> log_texts() const;  // the texts of links.log, without the time
  std::filesystem::path state_file() const;

 private:
  std::filesystem::path home_;
  std::string identifier_;
  std::shared_ptr<shell::headless::Desktop> desktop_;
  std::optional<shell::App> app_;
  ScopedEnv env_;
};

// A 1920 x 1080 primary monitor at scale 1 and the cursor far outside any window.
void standard_desktop(shell::headless::Desktop& desktop);

}  // namespace quillory::testing
