// The shell core on the headless desktop: window operations, the main-thread queue, exit,
// page calls and events.
#include <gtest/gtest.h>

#include <thread>

#include "headless_desktop.h"
#include "shell/app.h"
#include "shell/builder.h"
#include "shell/detail/run.h"
#include "shell/invoke.h"

namespace {

using shell::Json;

// Local content may call "echo" and "drop" from windows labelled "widget".
shell::ApplicationContext test_context() {
  shell::ApplicationContext context;
  context.config.identifier = "com.quillory.core-test";
  shell::CommandGrant local_grant;
  local_grant.windows.emplace_back("widget");
  for (const char* command : {"echo", "drop", "plugin:event|listen", "plugin:window|is_visible"}) {
    context.permissions.allowed_commands[command].push_back(local_grant);
  }
  return context;
}

struct CoreFixture : ::testing::Test {
  std::shared_ptr<shell::headless::Desktop> desktop = std::make_shared<shell::headless::Desktop>();
  std::optional<shell::App> app;
  std::vector<std::string> handled;

  void SetUp() override {
    desktop->add_monitor({"one", {0, 0}, {2880, 1800}, 2.0}, true);
    shell::Builder builder;
    builder.backend(desktop);
    builder.invoke_handler([this](shell::Invoke call) {
      handled.push_back(call.command);
      if (call.command == "echo") {
        call.responder.resolve(std::get<Json>(call.body));
        return true;
      }
      return false;  // "drop": not taken
    });
    auto built = builder.build(test_context());
    ASSERT_TRUE(built.has_value());
    app = *built;
    shell::detail::begin_run(*app, {});
    desktop->start();
  }

  shell::Window widget() {
    shell::WindowOptions options;
    options.label = "widget";
    options.inner_size = {340, 400};
    auto window = app->create_window(options);
    EXPECT_TRUE(window.has_value());
    return *window;
  }

  Json call(const std::string& command, const Json& payload, bool local = true,
            std::string key = {}) {
    if (key.empty()) key = shell::detail::invoke_key(*app);
    auto reply = desktop->post_message(
        "widget", shell::headless::page_call_message(key, command, payload), std::nullopt, local);
    desktop->run_until([&] { return reply->has_value(); });
    return reply->has_value() ? Json::parse(**reply) : Json("no reply");
  }
};

TEST_F(CoreFixture, WindowGeometryRoundTripsAndInjectedFailuresSurface) {
  auto window = widget();
  // Created centred on the primary monitor, in physical pixels at scale 2.
  EXPECT_EQ(window.inner_size().value(), (shell::PhysicalSize{680, 800}));
  EXPECT_EQ(window.outer_position().value(), (shell::PhysicalPosition{1100, 500}));

  ASSERT_TRUE(window.hide().has_value());
  EXPECT_FALSE(window.is_visible().value());
  ASSERT_TRUE(window.show().has_value());
  EXPECT_TRUE(window.is_visible().value());

  ASSERT_TRUE(window.set_size({340, 301}).has_value());
  EXPECT_EQ(window.inner_size().value(), (shell::PhysicalSize{680, 602}));
  ASSERT_TRUE(window.set_position(shell::LogicalPosition{1080, 260}).has_value());
  EXPECT_EQ(window.outer_position().value(), (shell::PhysicalPosition{2160, 520}));

  desktop->fail("hide");
  desktop->fail("set_position", "moving is refused");
  auto hidden = window.hide();
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error().message, "injected hide failure");
  EXPECT_TRUE(window.is_visible().value());
  auto moved = window.set_position(shell::PhysicalPosition{0, 0});
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().message, "moving is refused");
  EXPECT_EQ(window.outer_position().value(), (shell::PhysicalPosition{2160, 520}));
  desktop->heal("hide");
  EXPECT_TRUE(window.hide().has_value());
}

TEST_F(CoreFixture, OperationsFromAnotherThreadRunOnTheMainThread) {
  auto window = widget();
  std::optional<shell::Result<void>> hidden;
  std::thread worker([&] { hidden = window.hide(); });
  desktop->run_until([&] { return hidden.has_value(); });
  worker.join();
  ASSERT_TRUE(hidden.has_value());
  ASSERT_TRUE(hidden->has_value()) << hidden->error().message;
  EXPECT_FALSE(desktop->window("widget")->visible);

  // A group of queries in one trip: each answers at once there, the caller waits for all.
  std::optional<shell::Result<void>> waited;
  std::optional<bool> visible_there;
  std::thread querier([&] {
    waited = app->run_on_main_thread_and_wait([&] {
      EXPECT_TRUE(app->on_main_thread());
      visible_there = window.is_visible().value();
    });
  });
  desktop->run_until([&] { return waited.has_value(); });
  querier.join();
  ASSERT_TRUE(waited->has_value());
  EXPECT_EQ(visible_there, false);
}

TEST_F(CoreFixture, MainThreadQueueIsFifoAndClosedAfterTheLoop) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(app->run_on_main_thread([&order, i] { order.push_back(i); }).has_value());
  }
  desktop->run_until_idle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  app->exit(3);
  bool after_exit = false;
  (void)app->run_on_main_thread([&] { after_exit = true; });
  EXPECT_EQ(desktop->quit_requested(), false) << "exit is queued, not immediate";
  EXPECT_EQ(shell::detail::end_run(*app), 0) << "the loop was not run yet";
}

TEST_F(CoreFixture, ExitEndsTheLoopWithItsCodeAndLaterPostsFail) {
  app->exit(7);
  desktop->run_until([&] { return desktop->quit_requested(); });
  EXPECT_EQ(shell::detail::end_run(*app), 7);
  EXPECT_FALSE(app->run_on_main_thread([] {}).has_value());
  bool ran = false;
  std::thread late([&] { EXPECT_FALSE(app->run_on_main_thread_and_wait([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
  // A waiting caller is released with an error instead of hanging.
  auto window = app->get_webview_window("widget");
  EXPECT_FALSE(window.has_value());
}

TEST_F(CoreFixture, PageCallsAreCheckedAndAnsweredExactlyOnce) {
  widget();
  // A reply holding script text stays data: the page parses it back to the same string.
  Json script_text = "\"); alert(1); (\"</script>";
  EXPECT_EQ(call("echo", Json{{"text", script_text}}), (Json{{"ok", {{"text", script_text}}}}));

  EXPECT_EQ(call("drop", Json::object()), (Json{{"err", "Command drop not found"}}));
  EXPECT_EQ(call("Echo", Json::object()), (Json{{"err", "Command Echo not allowed by ACL"}}));
  EXPECT_EQ(call("echo", Json::object(), /*local=*/false),
            (Json{{"err", "Command echo not allowed by ACL"}}));
  EXPECT_EQ(call("echo", Json::object(), true, "wrong-key"),
            (Json{{"err", "Command echo not allowed: invalid invoke key"}}));
  EXPECT_EQ(handled, (std::vector<std::string>{"echo", "drop"}))
      << "refused calls never reach the handler";

  auto malformed = desktop->post_message("widget", "[1,2]");
  desktop->run_until_idle();
  EXPECT_EQ(Json::parse(malformed->value()), (Json{{"err", "invalid page call"}}));
}

// The reply text to a message posted as it is, with "@KEY@" standing for the invocation key.
std::string reply_text(CoreFixture& core, std::string body) {
  const auto& key = shell::detail::invoke_key(*core.app);
  for (auto at = body.find("@KEY@"); at != std::string::npos; at = body.find("@KEY@", at)) {
    body.replace(at, 5, key);
  }
  auto reply = core.desktop->post_message("widget", std::move(body), std::nullopt, true);
  core.desktop->run_until_idle();
  return reply->value_or("no reply");
}

TEST_F(CoreFixture, MessagesAreReadStrictlyAndTheirArgumentsOnlyAfterTheChecks) {
  widget();
  const std::string invalid = R"({"err":"invalid page call"})";
  const struct {
    const char* body;
    std::string reply;
  } cases[] = {
      {R"({ "key" : "@KEY@" ,"cmd": "ec\u0068o", "payload" : {"b":1,"a":[2]} } )",
       R"({"ok":{"a":[2],"b":1}})"},
      {R"({"key":"@KEY@","cmd":"echo","payload":null})", R"({"ok":null})"},
      // Members in another order, twice, or with text after the object.
      {R"({"cmd":"echo","key":"@KEY@","payload":{}})", invalid},
      {R"({"key":"@KEY@","cmd":"echo","payload":{},"bytes":""})", invalid},
      {R"({"key":"@KEY@","cmd":"echo","payload":{}}{})", invalid},
      {R"({"key":"@KEY@","cmd":"echo"})", invalid},
      {R"({"key":"@KEY@","cmd":"echo,"payload":{}})", invalid},
      {R"({"key":"@KEY@","cmd":"echo","bytes":"A"})", invalid},
      // Arguments that are not JSON: refused as such only once the call may run.
      {R"({"key":"@KEY@","cmd":"echo","payload":{]})", invalid},
      {R"({"key":"wrong","cmd":"echo","payload":{]})",
       R"({"err":"Command echo not allowed: invalid invoke key"})"},
      {R"({"key":"@KEY@","cmd":"nope","payload":{]})",
       R"({"err":"Command nope not allowed by ACL"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_text(*this, c.body), c.reply) << c.body;
  EXPECT_EQ(handled, (std::vector<std::string>{"echo", "echo"}));
}

TEST_F(CoreFixture, AMessageOverTheLimitIsRefusedUnread) {
  widget();
  const std::string head = R"({"key":"@KEY@","cmd":"echo","payload":")";
  const auto key_size = shell::detail::invoke_key(*app).size();
  // A string payload that makes the message exactly as long as the limit allows.
  const std::string fill(shell::detail::max_page_message_bytes - (head.size() - 5 + key_size) - 2,
                         'a');
  EXPECT_EQ(reply_text(*this, head + fill + "\"}"), R"({"ok":")" + fill + "\"}");
  EXPECT_EQ(reply_text(*this, head + fill + "a\"}"),
            R"({"err":"invalid page call: the message is larger than 1 MiB"})");
  EXPECT_EQ(handled, (std::vector<std::string>{"echo"}));
}

TEST_F(CoreFixture, TheLargestMessageOfManyMembersIsReadWhole) {
  widget();
  // 100,000 members in 1 MB, about the most that a message under the limit can hold (and
  // 11 s to read for an object whose insert searches its members; the end-to-end suite shows
  // the stall).
  std::string members;
  for (int i = 0; i < 100000; ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  ASSERT_LT(members.size(), shell::detail::max_page_message_bytes - 100);
  auto reply =
      Json::parse(reply_text(*this, R"({"key":"@KEY@","cmd":"echo","payload":{)" + members + "}}"));
  ASSERT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 200);
  EXPECT_EQ(reply["ok"].size(), 100000u);
  EXPECT_EQ(reply["ok"].value("99999", -1), 0);
}

TEST_F(CoreFixture, EventsReachListeningPagesOfTheTargetLabelAsData) {
  auto window = widget();
  desktop->commit_page("widget", "shell://localhost/index.html");
  auto id = call("plugin:event|listen", Json{{"event", "widget-hover"}});
  ASSERT_TRUE(id.contains("ok"));

  ASSERT_TRUE(app->emit_to("main", "widget-hover", Json{{"inside", true}}).has_value());
  ASSERT_TRUE(app->emit_to("widget", "other", Json{{"inside", true}}).has_value());
  ASSERT_TRUE(app->emit_to("widget", "widget-hover", Json{{"x", "</script>"}}).has_value());
  desktop->run_until_idle();
  auto scripts = desktop->window("widget")->scripts;
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0],
            R"(window.__SHELL__&&window.__SHELL__.__event("{\"event\":\"widget-hover\",)"
            R"(\"payload\":{\"x\":\"</script>\"}}"))");

  // A new document drops the page's listeners.
  desktop->commit_page("widget", "shell://localhost/index.html");
  ASSERT_TRUE(app->emit_to("widget", "widget-hover", Json::object()).has_value());
  desktop->run_until_idle();
  EXPECT_EQ(desktop->window("widget")->scripts.size(), 1u);
}

TEST_F(CoreFixture, ScriptsBeforeTheFirstCommitWaitForIt) {
  auto window = widget();
  ASSERT_TRUE(window.eval("location.href = \"/x\"").has_value());
  EXPECT_TRUE(desktop->window("widget")->scripts.empty());
  desktop->commit_page("widget", "http://127.0.0.1/widget");
  EXPECT_EQ(desktop->window("widget")->scripts, (std::vector<std::string>{"location.href = \"/x\""}));
}

}  // namespace
