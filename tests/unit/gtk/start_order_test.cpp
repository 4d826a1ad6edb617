// What the loop runs first, through the real core, on the GTK backend and on the headless
// desktop that stands in for it in the integration tests.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "headless_desktop.h"
#include "shell/app.h"
#include "shell/builder.h"

namespace {

// Posts work as it starts, as the single-instance listener does when a second launch comes in
// while the shell is still being built.
class PostingService : public shell::Service {
 public:
  explicit PostingService(std::vector<std::string>& order) : order_(order) {}
  shell::Result<std::optional<int>> start(const shell::App& app) override {
    (void)app.run_on_main_thread([this] { order_.push_back("posted by a service"); });
    return std::optional<int>{};
  }

 private:
  std::vector<std::string>& order_;
};

TEST(StartOrder, TheSetupStepRunsBeforeWorkQueuedWhileTheShellWasBuilt) {
  struct Case {
    const char* desktop;
    std::function<std::shared_ptr<shell::detail::Backend>()> make;
  };
  const Case cases[] = {
      {"gtk", [] { return shell::platform_backend(); }},
      {"headless", [] { return std::make_shared<shell::headless::Desktop>(); }},
  };
  for (const auto& [desktop, make] : cases) {
    std::vector<std::string> order;
    shell::Builder builder;
    builder.backend(make());
    builder.service(std::make_unique<PostingService>(order));
    builder.setup([&order](const shell::App& app) -> shell::Result<void> {
      order.push_back("setup");
      // Queued behind what waits already: the loop ends once that has run.
      app.exit(7);
      return {};
    });
    auto app = builder.build({});
    if (!app) {
      // Only a missing display excuses a desktop; the test runs under xvfb-run
      // (desktop_session.sh).
      ASSERT_EQ(std::string(desktop) + ": " + app.error().message,
                "gtk: cannot open the X11 display");
      std::cout << "SKIPPED on gtk: no X display\n";
      continue;
    }
    // From another thread once the backend is up, before the loop has made its first pass.
    std::thread([&] {
      (void)app->run_on_main_thread([&order] { order.push_back("posted after the build"); });
    }).join();

    EXPECT_EQ(app->run({}), 7) << desktop;
    EXPECT_EQ(order,
              (std::vector<std::string>{"setup", "posted by a service", "posted after the build"}))
        << desktop;
  }
}

}  // namespace
