// Links on the headless desktop: start links, open-URL events and second launches, through
// intake, the repeat test and the hand-over threads to delivery on the widget page.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_harness.h"
#include "shell/deep_link.h"
#include "shell/os.h"
#include "widget/link_intake.h"
#include "widget/sign_in.h"

extern char** environ;

namespace {

using quillory::testing::ProgramHarness;

constexpr const char* widget_page = "https://app.quillory.com/widget";

// `last_link` lives as long as the process, so every case uses links of its own.
struct Widget {
  ProgramHarness harness;

  Widget() {
    EXPECT_TRUE(harness.start());
    harness.desktop().commit_page("widget", widget_page);
  }
  const shell::App& app() { return harness.app(); }
  std::vector<std::string> scripts() { return harness.desktop().window("widget")->scripts; }
  bool visible() { return harness.desktop().window("widget")->visible; }
  void hide() { ASSERT_TRUE(app().get_webview_window("widget")->hide()); }
  std::vector<std::string> log() { return harness.log_texts(); }
  bool wait_for_lines(std::size_t count) {
    return harness.pump_until([&] { return log().size() >= count; });
  }
  void open_url_event(const std::string& payload) {
    quillory::handle_open_url_event(app(), shell::Event{"deep-link://new-url", payload});
  }
};

std::string arrived(const std::string& link) {
  return "arrived len=" + std::to_string(link.size());
}

TEST(Links, SignInLinkOpensTheSignInPageThenShowsTheWidget) {
  Widget w;
  w.hide();
  const std::string link = "quillory://auth?th=abc_DEF-123";
  quillory::handle_second_launch(w.app(), {link, "quillory://auth?th=second"}, "/tmp");
  ASSERT_TRUE(w.wait_for_lines(4));
  EXPECT_EQ(w.log(), (std::vector<std::string>{
                         "start 0.1.6",
                         "arrived len=30",
                         "link quillory://auth?th=*****\u2026 len=30 token=yes",
                         "widget sign-in page opened",
                     }));
  EXPECT_EQ(
      w.scripts(),
      (std::vector<std::string>{
          R"(location.href = "https://app.quillory.com/widget?token_hash=abc_DEF-123&type=magiclink")"}));
  EXPECT_TRUE(w.visible());
}

TEST(Links, OnlyARepeatOfTheLastAcceptedLinkIsDropped) {
  Widget w;
  const std::string a = "quillory://auth?th=repeatA";
  const std::string b = "quillory://auth?th=repeatBB";
  auto deliver = [&](const std::string& link, std::size_t deliveries) {
    quillory::handle_incoming_link(w.app(), link);
    ASSERT_TRUE(w.harness.pump_until([&] { return w.scripts().size() == deliveries; }));
  };
  deliver(a, 1);
  // The repeat is decided before any thread starts: after its arrival line nothing happens.
  w.hide();
  quillory::handle_incoming_link(w.app(), a);
  w.harness.pump();
  EXPECT_EQ(w.scripts().size(), 1u);
  EXPECT_FALSE(w.visible());
  deliver(b, 2);
  deliver(a, 3);
  ASSERT_TRUE(w.wait_for_lines(1 + 4 + 3 * 2));
  auto log = w.log();
  EXPECT_EQ(std::ranges::count(log, arrived(a)), 3);
  EXPECT_EQ(std::ranges::count(log, arrived(b)), 1);
  EXPECT_EQ(std::ranges::count(log, "widget sign-in page opened"), 3);
  EXPECT_EQ(w.scripts(), (std::vector<std::string>{quillory::sign_in_script("repeatA"),
                                                   quillory::sign_in_script("repeatBB"),
                                                   quillory::sign_in_script("repeatA")}));
}

TEST(Links, OpenUrlPayloads) {
  struct Case {
    std::string payload;
    std::optional<std::string> handed_on;  // the link taken in, if any
  };
  const Case cases[] = {
      {R"(["quillory://auth?th=first","quillory://auth?th=second"])", "quillory://auth?th=first"},
      {" \t\r\n[\"quillory://auth?th=spaced\"] \n", "quillory://auth?th=spaced"},
      // The scheme arrives as the URL Standard writes it, in lower case.
      {R"(["QUILLORY://auth?th=upper"])", "quillory://auth?th=upper"},
      {R"(["quillory://auth?th=valid","not a url"])", std::nullopt},
      {R"(["/auth?th=relative"])", std::nullopt},
      {R"(["quillory://auth?th=number",1])", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["quillory://auth?th=trailing"] x)", std::nullopt},
      {R"(["quillory://auth?th=twice"]["x"])", std::nullopt},
      {"\xEF\xBB\xBF[\"quillory://auth?th=bom\"]", std::nullopt},
      {R"("quillory://auth?th=bare")", std::nullopt},
      {R"({"url":"quillory://auth?th=object"})", std::nullopt},
      {R"(["quillory://auth?th=open")", std::nullopt},
      {"", std::nullopt},
  };
  Widget w;
  for (const auto& c : cases) {
    auto before = w.log().size();
    w.open_url_event(c.payload);
    if (!c.handed_on) {
      w.harness.pump();
      EXPECT_EQ(w.log().size(), before) << c.payload;
      continue;
    }
    ASSERT_TRUE(w.wait_for_lines(before + 3)) << c.payload;
    auto log = w.log();
    EXPECT_EQ(log[before], arrived(*c.handed_on)) << c.payload;
    EXPECT_EQ(log[before + 1], "link " + quillory::logged_link_prefix(*c.handed_on) +
                                   "\u2026 len=" + std::to_string(c.handed_on->size()) +
                                   " token=yes")
        << c.payload;
    EXPECT_EQ(w.scripts().back(), quillory::sign_in_script(*quillory::sign_in_token(*c.handed_on)));
  }
  EXPECT_EQ(w.scripts().size(), 3u);
  // The listener the setup step registered receives the service's event.
  auto url = shell::Url::parse("quillory://auth?th=fromService");
  ASSERT_TRUE(url);
  shell::deep_link(w.app())->open_urls(w.app(), {*url});
  ASSERT_TRUE(w.harness.pump_until([&] { return w.scripts().size() == 4; }));
  EXPECT_EQ(w.scripts().back(), quillory::sign_in_script("fromService"));
}

TEST(Links, SecondLaunches) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> link;  // taken in; otherwise the widget is only shown
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--minimized", "https://app.quillory.com/auth?th=x"}, std::nullopt},
      {{"QUILLORY://auth?th=caps"}, std::nullopt},
      {{" quillory://auth?th=blank"}, std::nullopt},
      {{"quillory:/"}, std::nullopt},
      {{"quillory://"}, "quillory://"},
      {{"--flag", "quillory://login", "quillory://auth?th=later"}, "quillory://login"},
  };
  Widget w;
  for (const auto& c : cases) {
    w.hide();
    auto before = w.log();
    quillory::handle_second_launch(w.app(), c.arguments, "/");
    ASSERT_TRUE(w.harness.pump_until([&] { return w.visible(); })) << c.arguments.size();
    if (!c.link) {
      EXPECT_EQ(w.log(), before);
      continue;
    }
    // No token: the link line says so, nothing is evaluated, and the widget is shown.
    auto expected = before;
    expected.push_back(arrived(*c.link));
    expected.push_back("link " + *c.link + "\u2026 len=" + std::to_string(c.link->size()) +
                       " token=no");
    EXPECT_EQ(w.log(), expected);
  }
  EXPECT_TRUE(w.scripts().empty());
}

TEST(Links, NoWidgetWindowLeavesThreeLinesAndNothingElse) {
  Widget w;
  ASSERT_TRUE(w.app().get_webview_window("widget")->destroy());
  quillory::handle_incoming_link(w.app(), "quillory://auth?th=nowidget");
  ASSERT_TRUE(w.wait_for_lines(4));
  w.harness.pump();
  EXPECT_EQ(w.log(), (std::vector<std::string>{
                         "start 0.1.6",
                         "arrived len=27",
                         "link quillory://auth?th=*****\u2026 len=27 token=yes",
                         "no widget window",
                     }));
  EXPECT_FALSE(w.harness.desktop().window("widget").has_value());
}

TEST(Links, FailuresOfTheWidgetAreLoggedOrIgnored) {
  struct Case {
    std::string failing;
    std::string token;
    std::string page_line;
    bool shown;
  };
  const Case cases[] = {
      {"eval", "evalFails", "widget sign-in page failed", true},
      {"show", "showFails", "widget sign-in page opened", false},
  };
  for (const auto& c : cases) {
    Widget w;
    w.hide();
    w.harness.desktop().fail(c.failing);
    quillory::handle_incoming_link(w.app(), "quillory://auth?th=" + c.token);
    ASSERT_TRUE(w.wait_for_lines(4)) << c.failing;
    EXPECT_EQ(w.log().back(), c.page_line);
    EXPECT_EQ(w.visible(), c.shown);
  }
}

TEST(Links, ConcurrentSecondLaunchesAreAllHandedOverAndLogged) {
  constexpr int launches = 64;
  Widget w;
  std::vector<std::thread> threads;
  std::set<std::string> expected;
  for (int i = 0; i < launches; ++i) {
    auto token = "concurrent" + std::to_string(i);
    expected.insert(quillory::sign_in_script(token));
    threads.emplace_back([&w, token] {
      quillory::handle_second_launch(w.app(), {"quillory://auth?th=" + token}, "/");
      quillory::handle_second_launch(w.app(), {"--no-link"}, "/");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(w.harness.pump_until(
      [&] { return w.scripts().size() >= launches && w.log().size() >= 1 + 3 * launches; }, 10000));
  w.harness.pump();
  auto scripts = w.scripts();
  EXPECT_EQ(std::set<std::string>(scripts.begin(), scripts.end()), expected);
  EXPECT_EQ(scripts.size(), expected.size());
  auto log = w.log();
  EXPECT_EQ(log.size(), 1u + 3 * launches);
  auto count_prefix = [&](std::string_view prefix) {
    return std::ranges::count_if(log, [&](const auto& line) { return line.starts_with(prefix); });
  };
  EXPECT_EQ(count_prefix("arrived len="), launches);
  EXPECT_EQ(count_prefix("link quillory://auth?th=*****\u2026 len="), launches);
  EXPECT_EQ(count_prefix("widget sign-in page opened"), launches);
}

// The deep-link service takes the start links from the process's arguments, so this case runs
// in a child of this test binary started with one.
constexpr std::string_view start_link = "quillory://auth?th=startLink";

int run_this_case_with_start_link() {
  std::vector<std::string> arguments = {"/proc/self/exe",
                                        "--gtest_filter=StartLink.DeliveredOnceThoughRaisedAgain",
                                        std::string(start_link)};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartLink, DeliveredOnceThoughRaisedAgain) {
  auto own = shell::os::process_arguments();
  if (std::ranges::find(own, start_link) == own.end()) {
    EXPECT_EQ(run_this_case_with_start_link(), 0);
    return;
  }
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto widget = [&] { return *harness.desktop().window("widget"); };
  ASSERT_TRUE(harness.pump_until([&] { return harness.log_texts().size() == 4; }));
  // Delivered before the page has committed: the script waits for it instead of being lost.
  const auto script = quillory::sign_in_script("startLink");
  EXPECT_EQ(widget().pending, std::vector<std::string>{script});
  harness.desktop().commit_page("widget", widget_page);
  EXPECT_EQ(widget().scripts, std::vector<std::string>{script});

  auto url = shell::Url::parse(start_link);
  ASSERT_TRUE(url);
  shell::deep_link(harness.app())->open_urls(harness.app(), {*url});
  harness.pump();
  EXPECT_EQ(widget().scripts, std::vector<std::string>{script});
  EXPECT_EQ(harness.log_texts(), (std::vector<std::string>{
                                     "start 0.1.6",
                                     "arrived len=28",
                                     "link quillory://auth?th=*****\u2026 len=28 token=yes",
                                     "widget sign-in page opened",
                                     "arrived len=28",
                                 }));
}

}  // namespace
