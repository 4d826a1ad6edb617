// Start-up: the context thread and the build's outcomes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <stdexcept>

#include "program_harness.h"
#include "widget/run.h"

namespace {

TEST(ContextThread, RunsTheBodyWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto context = quillory::build_context_with_thread([&]() -> shell::Result<shell::ApplicationContext> {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return quillory::build_application_context(quillory::embedded_assets());
  });
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(context->package_info.version.to_string(), "0.1.6");
}

// An error the body returns and an exception escaping it end alike: one line, not an abort.
TEST(ContextThread, AFailingOrThrowingBodyIsOneLineForStandardError) {
  using Body = std::function<shell::Result<shell::ApplicationContext>()>;
  const Body bodies[] = {
      []() -> shell::Result<shell::ApplicationContext> { return shell::fail("bad pattern"); },
      []() -> shell::Result<shell::ApplicationContext> {
        throw std::runtime_error("bad pattern");
      },
  };
  for (const auto& body : bodies) {
    auto context = quillory::build_context_with_thread(body);
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().message,
              "the generated application context failed during its creation: bad pattern");
  }
}

TEST(Build, AServiceThatCannotStartStopsTheBuildBeforeAnyWindow) {
  quillory::testing::ProgramHarness harness([](shell::headless::Desktop& d) {
    quillory::testing::standard_desktop(d);
    d.fail("init", "cannot open display");
  });
  EXPECT_FALSE(harness.start());
  EXPECT_EQ(harness.build_stop_code, 101);
  EXPECT_FALSE(std::filesystem::exists(harness.log_file()));
}

}  // namespace
