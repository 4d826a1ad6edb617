#pragma once
// A test of the real program assembly with the web application at `base_url`, a recording
// browser, and the harness built when the test starts it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "browser_recorder.h"
#include "program_harness.h"
#include "scoped_env.h"

namespace quillory::testing {

inline constexpr const char* base_url = "https://app.quillory.com";

struct ProgramTest : ::testing::Test {
  ScopedEnv url{"QUILLORY_URL", base_url};
  BrowserRecorder browser;
  std::unique_ptr<ProgramHarness> harness;

  void start(std::function<void(shell::headless::Desktop&)> prepare = standard_desktop) {
    harness = std::make_unique<ProgramHarness>(std::move(prepare));
    ASSERT_TRUE(harness->start());
  }
  shell::headless::Desktop& desktop() { return harness->desktop(); }
  const shell::App& app() { return harness->app(); }

  // A window labelled `main` showing the web application, as only a test can open one.
  shell::Window open_main_window() {
    shell::WindowOptions options;
    options.label = "main";
    options.url = std::string(base_url) + "/";
    auto main = app().create_window(options);
    EXPECT_TRUE(main.has_value());
    return main.value();
  }
};

}  // namespace quillory::testing
