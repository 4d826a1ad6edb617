#include "program_harness.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "context/application_context.h"
#include "shell/detail/run.h"
#include "shell/single_instance.h"
#include "widget/run.h"
#include "widget/window_events.h"

namespace quillory::testing {

void standard_desktop(shell::headless::Desktop& desktop) {
  desktop.add_monitor(shell::Monitor{"main", {0, 0}, {1920, 1080}, 1.0}, true);
  desktop.set_cursor({-10000, -10000});
}

ProgramHarness::ProgramHarness(std::function<void(shell::headless::Desktop&)> prepare)
    : desktop_(std::make_shared<shell::headless::Desktop>()) {
  static std::atomic<int> counter{0};
  int n = counter++;
  identifier_ = "com.quillory.desktop.test" + std::to_string(::getpid()) + "n" + std::to_string(n);
  char pattern[] = "/tmp/quillory-harness-XXXXXX";
  home_ = ::mkdtemp(pattern);
  env_.set("HOME", home_.string());
  for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    env_.set(name, std::nullopt);
  }
  (prepare ? prepare : standard_desktop)(*desktop_);
}

ProgramHarness::~ProgramHarness() {
  std::error_code ignored;
  std::filesystem::remove(shell::SingleInstance::socket_path(identifier_), ignored);
  std::filesystem::remove_all(home_, ignored);
}

bool ProgramHarness::start() {
  auto context = build_context_on_thread(embedded_assets());
  if (!context) return false;
  context->config.identifier = identifier_;
  // Tests stay on this machine: the update check goes to a closed loopback port.
  context->config.plugins["updater"]["endpoints"] = {"https://127.0.0.1:9/desktop/latest.json"};
  auto builder = assemble_builder();
  builder.backend(desktop_);
  auto app = builder.build(std::move(*context));
  if (!app) {
    build_stop_code = app.error().exit_code;
    return false;
  }
  app_ = *app;
  shell::detail::begin_run(*app_, handle_run_event);
  desktop_->start();
  return true;
}

std::string ProgramHarness::message(const std::string& command,
                                    const shell::Json& payload) const {
  return shell::headless::page_call_message(shell::detail::invoke_key(*app_), command, payload);
}

shell::Json ProgramHarness::call(const std::string& label, const std::string& command,
                                 shell::Json payload, std::optional<std::string> url) {
  auto reply = desktop_->post_message(label, message(command, payload), std::move(url));
  pump_until([&] { return reply->has_value(); });
  if (!reply->has_value()) return shell::Json{{"err", "no reply"}};
  return shell::Json::parse(**reply);
}

bool ProgramHarness::pump_until(const std::function<bool()>& done, int milliseconds) {
  return desktop_->run_until(done, std::chrono::milliseconds(milliseconds));
}

void ProgramHarness::pump() { desktop_->run_until_idle(); }

int ProgramHarness::finish() {
  desktop_->run_until([this] { return desktop_->quit_requested(); });
  return shell::detail::end_run(*app_);
}

std::filesystem::path ProgramHarness::log_file() const {
  return home_ / ".local/state" / identifier_ / "links.log";
}

std::filesystem::path ProgramHarness::state_file() const {
  return home_ / ".config" / identifier_ / ".window-state.json";
}

std::vector<std::string> ProgramHarness::log_texts() const {
  std::vector<std::string> texts;
  std::ifstream in(log_file());
  for (std::string line; std::getline(in, line);) {
    auto blank = line.find(' ');
    texts.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return texts;
}

}  // namespace quillory::testing
