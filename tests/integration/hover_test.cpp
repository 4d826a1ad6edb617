// The hover watcher thread against the headless desktop: what the widget's page hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_harness.h"

namespace {

using quillory::testing::ProgramHarness;

// The payloads of the `widget-hover` events evaluated in the widget's page, in order.
std::vector<shell::Json> hover_events(ProgramHarness& harness) {
  std::vector<shell::Json> payloads;
  const std::string call = "__event(";
  auto widget = harness.desktop().window("widget");
  for (const auto& script : widget->scripts) {
    auto at = script.find(call);
    if (at == std::string::npos) continue;
    auto literal = script.substr(at + call.size(), script.size() - at - call.size() - 1);
    auto message = shell::Json::parse(shell::Json::parse(literal).get<std::string>());
    if (message["event"] == "widget-hover") payloads.push_back(message["payload"]);
  }
  return payloads;
}

TEST(HoverWatcher, TellsTheWidgetPageWhereTheCursorIs) {
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto widget = *harness.desktop().window("widget");
  harness.desktop().commit_page("widget", widget.options.url);
  ASSERT_TRUE(
      harness.call("widget", "plugin:event|listen", {{"event", "widget-hover"}}).contains("ok"));
  const auto left = widget.position.x;
  const auto top = widget.position.y;
  auto events_reach = [&](std::size_t n) {
    return harness.pump_until([&] { return hover_events(harness).size() >= n; });
  };

  harness.desktop().set_cursor({left + 10.0, top + 20.0});
  ASSERT_TRUE(events_reach(1));
  EXPECT_EQ(hover_events(harness).back(), (shell::Json{{"inside", true}, {"x", 10}, {"y", 20}}));

  // Hidden: nothing while it is away; shown again with the cursor elsewhere inside, one event.
  ASSERT_TRUE(harness.app().get_webview_window("widget")->hide());
  harness.desktop().set_cursor({left + 30.0, top + 40.0});
  harness.pump_until([] { return false; }, 350);
  EXPECT_EQ(hover_events(harness).size(), 1u);
  ASSERT_TRUE(harness.app().get_webview_window("widget")->show());
  ASSERT_TRUE(events_reach(2));
  EXPECT_EQ(hover_events(harness).back(), (shell::Json{{"inside", true}, {"x", 30}, {"y", 40}}));

  // Leaving: one event with the position outside, then nothing however the cursor moves.
  harness.desktop().set_cursor({left - 5.0, top + 40.0});
  ASSERT_TRUE(events_reach(3));
  EXPECT_EQ(hover_events(harness).back(), (shell::Json{{"inside", false}, {"x", -5}, {"y", 40}}));
  harness.desktop().set_cursor({left - 50.0, top + 900.0});
  harness.pump_until([] { return false; }, 350);
  EXPECT_EQ(hover_events(harness).size(), 3u);
}

TEST(HoverWatcher, FailedReadsSendNothingAndAMissingScaleGivesPhysicalPixels) {
  ProgramHarness harness([](shell::headless::Desktop& d) {
    d.add_monitor({"retina", {0, 0}, {2880, 1800}, 2.0}, true);
    d.set_cursor({-10000, -10000});
  });
  ASSERT_TRUE(harness.start());
  auto widget = *harness.desktop().window("widget");
  harness.desktop().commit_page("widget", widget.options.url);
  ASSERT_TRUE(
      harness.call("widget", "plugin:event|listen", {{"event", "widget-hover"}}).contains("ok"));
  harness.desktop().set_cursor({widget.position.x + 21.0, widget.position.y + 9.0});
  harness.desktop().fail("outer_size");
  harness.pump_until([] { return false; }, 350);
  EXPECT_TRUE(hover_events(harness).empty());

  harness.desktop().heal("outer_size");
  harness.desktop().fail("scale_factor");
  ASSERT_TRUE(harness.pump_until([&] { return !hover_events(harness).empty(); }));
  EXPECT_EQ(hover_events(harness).front(), (shell::Json{{"inside", true}, {"x", 21}, {"y", 9}}));
}

}  // namespace
