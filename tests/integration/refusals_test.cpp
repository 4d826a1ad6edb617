// Calls that the shell must refuse before any handler runs, through the real assembly: a window
// of another label (a page cannot open one, so only here), pages of origins that are not
// granted, frames and calls without the invocation key.
#include <gtest/gtest.h>

#include "browser_recorder.h"
#include "program_harness.h"

namespace quillory::testing {
namespace {

using shell::Json;

constexpr const char* widget_url = "http://127.0.0.1:5173/widget";

struct Refusals : ::testing::Test {
  ScopedEnv url{"QUILLORY_URL", "http://127.0.0.1:5173"};
  BrowserRecorder browser;
  ProgramHarness harness{standard_desktop};

  void SetUp() override { ASSERT_TRUE(harness.start()); }

  // The widget as it was after start, the browser unopened and the program still running.
  void expect_nothing_ran() {
    auto widget = harness.desktop().window("widget");
    ASSERT_TRUE(widget.has_value());
    EXPECT_EQ(widget->size, (shell::PhysicalSize{340, 400}));
    EXPECT_TRUE(widget->visible);
    EXPECT_EQ(widget->drags, 0);
    EXPECT_FALSE(harness.desktop().quit_requested());
    EXPECT_TRUE(browser.urls().empty());
  }

  Json post(const std::string& body, bool top_frame, const std::string& page_url = widget_url) {
    auto reply = harness.desktop().post_message("widget", body, page_url, false, top_frame);
    harness.pump_until([&] { return reply->has_value(); });
    return reply->has_value() ? Json::parse(**reply) : Json{{"err", "no reply"}};
  }
};

const std::pair<const char*, Json> commands[] = {
    {"widget_fit", {{"height", 600}}},
    {"hide_widget", Json::object()},
    {"open_browser", {{"path", "/#today"}}},
    {"quit_app", Json::object()},
    {"plugin:window|start_dragging", Json::object()},
};

Json refused(const std::string& command) {
  return {{"err", "Command " + command + " not allowed by ACL"}};
}

TEST_F(Refusals, AWindowOfAnotherLabelCallsNothing) {
  shell::WindowOptions options;
  options.label = "other";
  options.url = widget_url;
  ASSERT_TRUE(harness.app().create_window(options).has_value());
  for (const auto& [command, payload] : commands) {
    EXPECT_EQ(harness.call("other", command, payload, widget_url), refused(command));
  }
  // From the widget's own label the same page passes.
  EXPECT_EQ(harness.call("widget", "widget_fit", {{"height", 400}}, widget_url),
            (Json{{"ok", nullptr}}));
  expect_nothing_ran();
}

TEST_F(Refusals, PagesOfOriginsThatAreNotGrantedCallNothing) {
  for (const char* page :
       {"http://127.0.0.2:5173/widget", "http://localhost.test/widget", "https://localhost/widget",
        "http://app.quillory.com/widget", "https://quillory.com/widget",
        "https://app.quillory.com.evil.test/", "file:///widget", "about:blank"}) {
    SCOPED_TRACE(page);
    for (const auto& [command, payload] : commands) {
      EXPECT_EQ(harness.call("widget", command, payload, page), refused(command));
    }
  }
  expect_nothing_ran();
}

TEST_F(Refusals, FramesAndCallsWithoutTheKeyCallNothing) {
  const auto keyed = harness.message("hide_widget", Json::object());
  const Json invalid_key = {{"err", "Command hide_widget not allowed: invalid invoke key"}};
  // A frame, even one that somehow holds the key.
  EXPECT_EQ(post(keyed, /*top_frame=*/false), invalid_key);
  // Without a key the message is not a page call; with another key it is refused.
  EXPECT_EQ(post(R"({"cmd":"hide_widget","payload":{}})", true),
            (Json{{"err", "invalid page call"}}));
  EXPECT_EQ(
      post(R"({"key":"00000000000000000000000000000000","cmd":"hide_widget","payload":{}})", true),
      invalid_key);
  EXPECT_EQ(post(R"({"key":null,"cmd":"hide_widget","payload":{}})", true),
            (Json{{"err", "invalid page call"}}));
  expect_nothing_ran();
}

}  // namespace
}  // namespace quillory::testing
