// The page's six commands through the real assembly on the headless desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "program_test.h"
#include "shell/detail/run.h"
#include "widget/page_commands.h"

namespace quillory::testing {
namespace {

using shell::Json;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::headless::Desktop;

// The standard monitor plus two to its right at scale 2 and 1.5, 2000 x 1200 each.
void mixed_desktop(Desktop& desktop) {
  standard_desktop(desktop);
  desktop.add_monitor(shell::Monitor{"hidpi", {1920, 0}, {2000, 1200}, 2.0});
  desktop.add_monitor(shell::Monitor{"one-and-a-half", {3920, 0}, {2000, 1200}, 1.5});
}

struct Commands : ProgramTest {
  shell::headless::WindowState widget() { return *desktop().window("widget"); }

  Json fit(Json payload, const std::string& label = "widget") {
    return harness->call(label, "widget_fit", std::move(payload));
  }

  // A call whose body is raw bytes rather than JSON.
  Json call_with_bytes(const std::string& command) {
    const auto& key = shell::detail::invoke_key(harness->app());
    auto reply = desktop().post_message(
        "widget", shell::headless::page_call_message(key, command, "AAEC", /*raw=*/true));
    harness->pump_until([&] { return reply->has_value(); });
    return reply->has_value() ? Json::parse(**reply) : Json{{"err", "no reply"}};
  }
};

const Json null_reply = {{"ok", nullptr}};

Json error_reply(const std::string& text) { return {{"err", text}}; }

TEST_F(Commands, NamesThatDifferInCaseBlanksOrLengthAreRefused) {
  start();
  for (const char* name :
       {"Widget_fit", "widget_fit ", "widget_fi", "HIDE_WIDGET", "hide_widgets", " quit_app"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(harness->call("widget", name, {{"height", 500}}),
              error_reply(std::string("Command ") + name + " not allowed by ACL"));
  }
  EXPECT_EQ(widget().size, (PhysicalSize{340, 400}));
  EXPECT_TRUE(widget().visible);
  EXPECT_FALSE(desktop().quit_requested());
}

TEST_F(Commands, WidgetFitClampsAndRoundsTheHeight) {
  start();
  struct Case {
    Json height;
    std::uint32_t fitted;
  };
  for (const auto& [height, fitted] : std::vector<Case>{
           {100, 200}, {1000, 760}, {-5, 200}, {300.5, 301}, {300.49, 300}, {400, 400}}) {
    SCOPED_TRACE(height.dump());
    EXPECT_EQ(fit({{"height", height}}), null_reply);
    EXPECT_EQ(widget().size, (PhysicalSize{340, fitted}));
  }
}

TEST_F(Commands, WidgetFitKeepsTheBottomOnTheMonitorAndTheLeftEdge) {
  start();
  desktop().user_move("widget", {100, 700});
  EXPECT_EQ(fit({{"height", 600}}), null_reply);
  EXPECT_EQ(widget().size, (PhysicalSize{340, 600}));
  EXPECT_EQ(widget().position, (PhysicalPosition{100, 480}));

  // A bottom that still fits stays where it is.
  desktop().user_move("widget", {100, 300});
  EXPECT_EQ(fit({{"height", 500}}), null_reply);
  EXPECT_EQ(widget().position, (PhysicalPosition{100, 300}));
}

TEST_F(Commands, WidgetFitComparesPhysicalHeightsExactly) {
  start(mixed_desktop);
  // On the scale-2 monitor, 200 logical pixels are the current 400 physical: no resize (which
  // would double the width) and no move, although the bottom lies below the monitor.
  desktop().user_move("widget", {2020, 900});
  EXPECT_EQ(fit({{"height", 200}, {"focus", true}}), null_reply);
  EXPECT_EQ(widget().size, (PhysicalSize{340, 400}));
  EXPECT_EQ(widget().position, (PhysicalPosition{2020, 900}));
  EXPECT_TRUE(widget().focusable);
  EXPECT_TRUE(widget().focused);

  EXPECT_EQ(fit({{"height", 201}}), null_reply);
  EXPECT_EQ(widget().size, (PhysicalSize{680, 402}));
  EXPECT_EQ(widget().position, (PhysicalPosition{2020, 1200 - 402}));

  // At scale 1.5, 267 logical pixels are 400.5, rounded to 401: one physical pixel counts.
  desktop().user_move("widget", {4020, 100});
  ASSERT_TRUE(harness->app().get_webview_window("widget")->set_size({340, 400.0 / 1.5}));
  ASSERT_EQ(widget().size, (PhysicalSize{510, 400}));
  EXPECT_EQ(fit({{"height", 267}}), null_reply);
  EXPECT_EQ(widget().size, (PhysicalSize{510, 401}));
}

TEST_F(Commands, WidgetFitIgnoresFailingWindowOperations) {
  start(mixed_desktop);
  {
    SCOPED_TRACE("no scale factor: the physical height is the logical one");
    desktop().user_move("widget", {2020, 100});
    desktop().fail("scale_factor");
    EXPECT_EQ(fit({{"height", 400}}), null_reply);
    EXPECT_EQ(widget().size, (PhysicalSize{340, 400}));
    desktop().heal("scale_factor");
  }
  {
    SCOPED_TRACE("no inner size: the current height counts as 0, so the widget is fitted");
    desktop().user_move("widget", {100, 800});
    desktop().fail("inner_size");
    EXPECT_EQ(fit({{"height", 400}}), null_reply);
    EXPECT_EQ(widget().position, (PhysicalPosition{100, 680}));
    desktop().heal("inner_size");
  }
  for (const char* operation : {"outer_position", "current_monitor"}) {
    SCOPED_TRACE(std::string("no ") + operation + ": resized, not moved");
    desktop().user_move("widget", {100, 800});
    desktop().fail(operation);
    EXPECT_EQ(fit({{"height", widget().size.height + 10}}), null_reply);
    EXPECT_EQ(widget().position, (PhysicalPosition{100, 800}));
    desktop().heal(operation);
  }
  {
    SCOPED_TRACE("on no monitor: not moved");
    desktop().user_move("widget", {100, 5000});
    EXPECT_EQ(fit({{"height", widget().size.height + 10}}), null_reply);
    EXPECT_EQ(widget().position, (PhysicalPosition{100, 5000}));
  }
  {
    SCOPED_TRACE("a failed resize still keeps the bottom on the monitor");
    desktop().user_move("widget", {100, 800});
    desktop().fail("set_size");
    EXPECT_EQ(fit({{"height", 600}}), null_reply);
    EXPECT_EQ(widget().position, (PhysicalPosition{100, 480}));
    desktop().heal("set_size");
  }
  for (const char* operation : {"set_position", "set_focusable", "set_focus"}) {
    SCOPED_TRACE(operation);
    desktop().fail(operation);
    EXPECT_EQ(fit({{"height", widget().size.height + 10}, {"focus", true}}), null_reply);
    desktop().heal(operation);
  }
}

TEST_F(Commands, WidgetFitArgumentErrorsComeFirstAndChangeNothing) {
  start();
  const std::string height_error = "invalid args `height` for command `widget_fit`: ";
  const std::string focus_error = "invalid args `focus` for command `widget_fit`: ";
  struct Case {
    Json payload;
    std::string error;
  };
  for (const auto& [payload, error] : std::vector<Case>{
           {Json::object(), height_error + "command widget_fit missing required key height"},
           {Json::array({500}), height_error + "command widget_fit missing required key height"},
           {{{"Height", 500}}, height_error + "command widget_fit missing required key height"},
           {{{"height", "400"}}, height_error + "invalid type: string \"400\", expected f64"},
           {{{"height", true}}, height_error + "invalid type: boolean `true`, expected f64"},
           {{{"height", nullptr}}, height_error + "invalid type: null, expected f64"},
           {{{"height", Json::array()}}, height_error + "invalid type: sequence, expected f64"},
           {{{"height", Json::object()}}, height_error + "invalid type: map, expected f64"},
           {{{"focus", "yes"}}, height_error + "command widget_fit missing required key height"},
           {{{"height", 600}, {"focus", "yes"}},
            focus_error + "invalid type: string \"yes\", expected a boolean"},
           {{{"height", 600}, {"focus", 1}},
            focus_error + "invalid type: integer `1`, expected a boolean"},
       }) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(fit(payload), error_reply(error));
    EXPECT_EQ(widget().size, (PhysicalSize{340, 400}));
    EXPECT_FALSE(widget().focusable);
  }
  EXPECT_EQ(call_with_bytes("widget_fit"),
            error_reply(height_error +
                        "command widget_fit expected a value for key height but the IPC call "
                        "used a bytes payload"));
  harness->pump();
  EXPECT_EQ(desktop().deactivations(), 0);
}

TEST_F(Commands, WidgetFitWithoutWidgetAnswersNoWidgetAndLeavesFocusAlone) {
  start();
  auto main = open_main_window();
  ASSERT_TRUE(harness->app().get_webview_window("widget")->destroy());
  EXPECT_EQ(fit({{"height", 300}, {"focus", false}}, "main"), error_reply("no widget"));
  EXPECT_EQ(fit({{"height", 300}, {"focus", true}}, "main"), error_reply("no widget"));
  harness->pump();
  EXPECT_TRUE(desktop().window("main")->focusable);
  EXPECT_FALSE(desktop().window("main")->focused);
  EXPECT_EQ(desktop().deactivations(), 0);
  // Argument errors are found before the widget is looked up.
  EXPECT_EQ(fit({{"height", "300"}}, "main"),
            error_reply("invalid args `height` for command `widget_fit`: invalid type: string "
                        "\"300\", expected f64"));
}

TEST_F(Commands, FocusTrueMakesTheWidgetFocusableAndFocusesItAbsentOrNullLeaveIt) {
  start();
  EXPECT_EQ(fit({{"height", 400}}), null_reply);
  EXPECT_EQ(fit({{"height", 400}, {"focus", nullptr}}), null_reply);
  EXPECT_FALSE(widget().focusable);

  EXPECT_EQ(fit({{"height", 400}, {"focus", true}}), null_reply);
  EXPECT_TRUE(widget().focusable);
  EXPECT_TRUE(widget().focused);

  EXPECT_EQ(fit({{"height", 400}, {"focus", nullptr}}), null_reply);
  EXPECT_TRUE(widget().focusable);
  harness->pump();
  EXPECT_EQ(desktop().deactivations(), 0);
}

TEST_F(Commands, FocusFalseDeactivatesUnlessAVisibleMainWindowHasTheFocus) {
  start();
  auto give_up_focus = [&] {
    EXPECT_EQ(fit({{"height", 400}, {"focus", true}}), null_reply);
    EXPECT_EQ(fit({{"height", 400}, {"focus", false}}), null_reply);
    harness->pump();
    EXPECT_FALSE(widget().focusable);
    EXPECT_FALSE(widget().focused);
    return desktop().deactivations();
  };
  EXPECT_EQ(give_up_focus(), 1) << "no main window";

  auto main = open_main_window();
  // The widget's focus request took the focus away from main.
  EXPECT_EQ(give_up_focus(), 2) << "main not focused";

  ASSERT_TRUE(main.set_focus());
  ASSERT_TRUE(main.hide());
  EXPECT_EQ(fit({{"height", 400}, {"focus", false}}), null_reply);
  harness->pump();
  EXPECT_EQ(desktop().deactivations(), 3) << "main focused but hidden";

  // The deactivation took the focus from main as well.
  ASSERT_TRUE(main.show());
  ASSERT_TRUE(main.set_focus());
  EXPECT_EQ(fit({{"height", 400}, {"focus", false}}), null_reply);
  harness->pump();
  EXPECT_EQ(desktop().deactivations(), 3) << "main visible and focused";

  for (const char* operation : {"is_visible", "is_focused"}) {
    desktop().fail(operation);
    EXPECT_EQ(fit({{"height", 400}, {"focus", false}}), null_reply);
    harness->pump();
    desktop().heal(operation);
  }
  EXPECT_EQ(desktop().deactivations(), 5) << "main's state unreadable";

  // A deactivation that fails is ignored, and the widget keeps the focus: becoming
  // unfocusable does not take it away.
  ASSERT_TRUE(main.hide());
  EXPECT_EQ(fit({{"height", 400}, {"focus", true}}), null_reply);
  desktop().fail("deactivate_app");
  EXPECT_EQ(fit({{"height", 400}, {"focus", false}}), null_reply);
  harness->pump();
  EXPECT_FALSE(widget().focusable);
  EXPECT_TRUE(widget().focused);
}

TEST_F(Commands, DeactivationIsPostedToTheMainThread) {
  start();
  ASSERT_TRUE(deactivate_app(harness->app()));
  EXPECT_EQ(desktop().deactivations(), 0);
  harness->pump();
  EXPECT_EQ(desktop().deactivations(), 1);
}

TEST_F(Commands, HideWidgetHidesTheWidgetFromAnyWindowAndAnswersNull) {
  start();
  auto main = open_main_window();
  EXPECT_EQ(harness->call("widget", "hide_widget"), null_reply);
  EXPECT_FALSE(widget().visible);

  ASSERT_TRUE(harness->app().get_webview_window("widget")->show());
  EXPECT_EQ(harness->call("main", "hide_widget"), null_reply);
  EXPECT_FALSE(widget().visible);
  EXPECT_TRUE(desktop().window("main")->visible);

  desktop().fail("hide");
  EXPECT_EQ(harness->call("main", "hide_widget"), null_reply);
  desktop().heal("hide");

  ASSERT_TRUE(harness->app().get_webview_window("widget")->destroy());
  EXPECT_EQ(harness->call("main", "hide_widget"), null_reply);
}

TEST_F(Commands, CommandsWithoutArgumentsIgnoreTheBody) {
  start();
  EXPECT_EQ(call_with_bytes("hide_widget"), null_reply);
  EXPECT_FALSE(widget().visible);
  EXPECT_EQ(harness->call("widget", "open_browser", {{"url", "https://elsewhere.example/"}}),
            null_reply);
  EXPECT_EQ(browser.wait_for(1),
            (std::vector<std::string>{std::string(base_url) + "/?next=desktop"}));
}

TEST_F(Commands, OpenBrowserOpensTheDesktopEntryOfTheWebApplication) {
  start();
  EXPECT_EQ(harness->call("widget", "open_browser"), null_reply);
  EXPECT_EQ(browser.wait_for(1),
            (std::vector<std::string>{"https://app.quillory.com/?next=desktop"}));
  EXPECT_TRUE(desktop().window("widget").has_value());

  // No browser command at all: still null.
  ScopedEnv no_path("PATH", "/nonexistent");
  EXPECT_EQ(harness->call("widget", "open_browser"), null_reply);
}

TEST_F(Commands, QuitAppSavesThePositionsAndExitsWithZero) {
  start();
  desktop().user_move("widget", {123, 456});
  std::filesystem::remove(harness->state_file());
  EXPECT_EQ(harness->call("widget", "quit_app"), null_reply);
  EXPECT_EQ(harness->finish(), 0);
  std::ifstream in(harness->state_file());
  std::stringstream text;
  text << in.rdbuf();
  auto state = Json::parse(text.str());
  EXPECT_EQ(state["widget"]["x"], 123);
  EXPECT_EQ(state["widget"]["y"], 456);
}

TEST_F(Commands, OpenMainRunsEachCallAsItsOwnTask) {
  start();
  auto first = desktop().post_message("widget", harness->message("open_main", {{"hash", "#a"}}));
  auto second = desktop().post_message("widget", harness->message("open_main", {{"hash", "/b?c"}}));
  harness->pump_until([&] { return first->has_value() && second->has_value(); });
  ASSERT_TRUE(first->has_value() && second->has_value());
  EXPECT_EQ(Json::parse(**first), null_reply);
  EXPECT_EQ(Json::parse(**second), null_reply);
  auto opened = browser.wait_for(2);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{std::string(base_url) + "/#a",
                                              std::string(base_url) + "/b?c"}));

  EXPECT_EQ(harness->call("widget", "open_main"),
            error_reply("invalid args `hash` for command `open_main`: command open_main missing "
                        "required key hash"));
}

}  // namespace
}  // namespace quillory::testing
