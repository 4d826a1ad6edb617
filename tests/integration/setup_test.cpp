// The setup step and the window and run events on the headless desktop.
#include <gtest/gtest.h>

#include <fstream>

#include "program_harness.h"
#include "shell/window_state.h"

namespace {

using quillory::testing::ProgramHarness;

void retina(shell::headless::Desktop& d) {
  d.add_monitor({"retina", {0, 0}, {2880, 1800}, 2.0}, true);
  d.set_cursor({-10000, -10000});
}

TEST(Setup, WidgetIsCreatedCentredWithItsAttributesAndTheStartLine) {
  ::setenv("QUILLORY_URL", "http://127.0.0.1:5173/", 1);
  ProgramHarness harness(retina);
  ASSERT_TRUE(harness.start());
  auto widget = harness.desktop().window("widget");
  ASSERT_TRUE(widget.has_value());
  const auto& o = widget->options;
  EXPECT_EQ(o.url, "http://127.0.0.1:5173/widget");
  EXPECT_EQ(o.title, "Quillory");
  EXPECT_EQ(o.inner_size, (shell::LogicalSize{340, 400}));
  EXPECT_FALSE(o.resizable);
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_FALSE(o.focusable);
  EXPECT_TRUE(o.visible_on_all_workspaces);
  EXPECT_FALSE(o.shadow);
  EXPECT_TRUE(o.visible);
  EXPECT_FALSE(o.position.has_value());
  // Nothing saved: the store reports success and the widget stays centred.
  EXPECT_EQ(widget->position, (shell::PhysicalPosition{1100, 500}));
  EXPECT_EQ(harness.log_texts(), (std::vector<std::string>{"start 0.1.6"}));
  ::unsetenv("QUILLORY_URL");
}

TEST(Setup, FallbackPlacementOnlyWhenTheRestoreFails) {
  // The restore cannot act when the desktop cannot list its monitors.
  struct Case {
    shell::Monitor monitor;
    shell::PhysicalPosition expected;
  };
  const Case cases[] = {
      {{"retina", {0, 0}, {2880, 1800}, 2.0}, {2160, 520}},  // logical (1080, 260)
      {{"tiny", {0, 0}, {300, 500}, 1.0}, {-60, -140}},       // negative, used unchanged
  };
  for (const auto& c : cases) {
    ProgramHarness harness([&](shell::headless::Desktop& d) {
      d.add_monitor(c.monitor, true);
      d.fail("available_monitors");
    });
    // Something saved, so that the restore has to look at the monitors.
    std::filesystem::create_directories(harness.state_file().parent_path());
    std::ofstream(harness.state_file()) << R"({"widget":{"x":10,"y":20}})";
    ASSERT_TRUE(harness.start());
    EXPECT_EQ(harness.desktop().window("widget")->position, c.expected) << c.monitor.name;
  }
}

TEST(Setup, SavedPositionIsRestoredAndOffScreenOnesAreNot) {
  for (auto [saved, expected] : {std::pair{shell::PhysicalPosition{100, 200}, shell::PhysicalPosition{100, 200}},
                                 std::pair{shell::PhysicalPosition{9000, 9000}, shell::PhysicalPosition{790, 340}}}) {
    ProgramHarness harness;
    std::filesystem::create_directories(harness.state_file().parent_path());
    std::ofstream(harness.state_file())
        << shell::Json{{"widget", {{"x", saved.x}, {"y", saved.y}}}}.dump();
    ASSERT_TRUE(harness.start());
    EXPECT_EQ(harness.desktop().window("widget")->position, expected);
  }
}

TEST(Setup, CorruptStateFileGivesTheDefaultAndIsRepairedByTheNextSave) {
  ProgramHarness harness;
  std::filesystem::create_directories(harness.state_file().parent_path());
  std::ofstream(harness.state_file()) << "{not json";
  ASSERT_TRUE(harness.start());
  EXPECT_EQ(harness.desktop().window("widget")->position, (shell::PhysicalPosition{790, 340}));
  harness.desktop().user_move("widget", {50, 60});
  std::ifstream in(harness.state_file());
  auto json = shell::Json::parse(in, nullptr, false);
  EXPECT_EQ(json, (shell::Json{{"widget", {{"x", 50}, {"y", 60}}}}));
}

TEST(Setup, NoPrimaryMonitorLeavesTheWidgetWhereTheShellPutIt) {
  ProgramHarness harness([](shell::headless::Desktop& d) {
    d.add_monitor({"side", {0, 0}, {1000, 1000}, 1.0}, false);
    d.fail("available_monitors");
  });
  std::filesystem::create_directories(harness.state_file().parent_path());
  std::ofstream(harness.state_file()) << R"({"widget":{"x":10,"y":20}})";
  ASSERT_TRUE(harness.start());
  EXPECT_EQ(harness.desktop().window("widget")->position, (shell::PhysicalPosition{330, 300}));
}

TEST(Setup, InvalidWidgetUrlStopsWithTheMessage) {
  for (const char* value : {"", "not a url", "/relative"}) {
    ::setenv("QUILLORY_URL", value, 1);
    ProgramHarness harness;
    ASSERT_TRUE(harness.start());
    EXPECT_FALSE(harness.desktop().window("widget").has_value());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(harness.finish(), 101);
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("QUILLORY_URL is not a valid URL: ")) << err;
    EXPECT_TRUE(harness.log_texts().empty());
  }
  ::unsetenv("QUILLORY_URL");
}

TEST(Setup, WidgetCreationFailureIsFatal) {
  ProgramHarness harness([](shell::headless::Desktop& d) {
    quillory::testing::standard_desktop(d);
    d.fail("create_window", "no display");
  });
  ASSERT_TRUE(harness.start());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(harness.finish(), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no display\n");
}

TEST(WindowEvents, CloseRequestOfTheWidgetSavesAndQuitsWithZero) {
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  harness.desktop().request_close("widget");
  EXPECT_TRUE(harness.desktop().window("widget").has_value()) << "not destroyed first";
  EXPECT_EQ(harness.finish(), 0);
  std::ifstream in(harness.state_file());
  EXPECT_EQ(shell::Json::parse(in, nullptr, false),
            (shell::Json{{"widget", {{"x", 790}, {"y", 340}}}}));
}

TEST(WindowEvents, MainIsHiddenOnCloseOtherLabelsClose) {
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  for (const char* label : {"main", "other"}) {
    shell::WindowOptions options;
    options.label = label;
    ASSERT_TRUE(harness.app().create_window(options).has_value());
    harness.desktop().request_close(label);
  }
  ASSERT_TRUE(harness.desktop().window("main").has_value());
  EXPECT_FALSE(harness.desktop().window("main")->visible);
  EXPECT_FALSE(harness.desktop().window("other").has_value());
  // Moving main saves nothing.
  harness.desktop().user_move("main", {5, 5});
  EXPECT_FALSE(std::filesystem::exists(harness.state_file()));
}

TEST(WindowEvents, FailingSaveStillQuitsWithZero) {
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  // A file where the store's folder should be: the save fails.
  std::filesystem::create_directories(harness.state_file().parent_path().parent_path());
  std::ofstream(harness.state_file().parent_path()) << "x";
  harness.desktop().request_close("widget");
  EXPECT_EQ(harness.finish(), 0);
}

TEST(RunEvents, ReopenShowsTheWidget) {
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.app().get_webview_window("widget")->hide().has_value());
  harness.desktop().reopen(false);
  EXPECT_TRUE(harness.desktop().window("widget")->visible);
}

}  // namespace
