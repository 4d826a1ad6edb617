// The web application's address, and what open_web_app hands to the browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "program_harness.h"
#include "widget/web_app.h"

namespace {

using quillory::testing::ScopedEnv;

TEST(WebAppBaseUrl, EnvironmentAndTrailingSlashes) {
  struct Case {
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, "https://app.quillory.com"},
      {"http://127.0.0.1:5173///", "http://127.0.0.1:5173"},
      {"http://localhost:8080/app/", "http://localhost:8080/app"},
      {"http://a.test/x/y?q=1/", "http://a.test/x/y?q=1"},
      {"", ""},
      {"///", ""},
      {"\xff\xfe/", "https://app.quillory.com"},
      {"http://a.test/\xc3\xa9", "http://a.test/\xc3\xa9"},
      {"http://a.test/\xed\xa0\x80", "https://app.quillory.com"},  // a surrogate: not UTF-8
  };
  for (const auto& c : cases) {
    ScopedEnv url("QUILLORY_URL", c.value);
    EXPECT_EQ(quillory::web_app_base_url(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// open_web_app on the headless desktop, with a recording xdg-open on PATH.
class OpenWebApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.start());
    bin = harness.home() / "bin";
    std::filesystem::create_directories(bin);
    record = harness.home() / "opened.txt";
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" << record.string() << "'\n";
    script.close();
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    path.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  }

  std::vector<std::string> opened(std::size_t expected) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && lines.size() < expected; ++i) {
      lines.clear();
      std::ifstream in(record);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() < expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  quillory::testing::ProgramHarness harness;
  std::filesystem::path bin, record;
  ScopedEnv path;
};

TEST_F(OpenWebApp, PagePathRulesAndMainIsDestroyed) {
  ScopedEnv url("QUILLORY_URL", "http://127.0.0.1:9/");
  shell::WindowOptions main;
  main.label = "main";
  ASSERT_TRUE(harness.app().create_window(main).has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"#today", "http://127.0.0.1:9/#today"},
      {"#", "http://127.0.0.1:9/#"},
      {"/settings?tab=a b", "http://127.0.0.1:9/settings?tab=a b"},
      {"word", "http://127.0.0.1:9/#today"},
      {"?q", "http://127.0.0.1:9/#today"},
      {"", "http://127.0.0.1:9/#today"},
  };
  std::vector<std::string> expected;
  for (const auto& [hash, address] : cases) {
    quillory::open_web_app(harness.app(), hash);
    expected.push_back(std::string("1:") + address);
    EXPECT_EQ(opened(expected.size()), expected);
  }
  EXPECT_FALSE(harness.app().get_webview_window("main").has_value());
}

TEST_F(OpenWebApp, OpenMainCommandAnswersAndReportsArgumentErrors) {
  ScopedEnv url("QUILLORY_URL", "http://127.0.0.1:9");
  EXPECT_EQ(harness.call("widget", "open_main", {{"hash", "#today"}}), (shell::Json{{"ok", nullptr}}));
  EXPECT_EQ(opened(1), (std::vector<std::string>{"1:http://127.0.0.1:9/#today"}));
  EXPECT_EQ(harness.call("widget", "open_main", shell::Json::object()),
            (shell::Json{{"err",
                          "invalid args `hash` for command `open_main`: command open_main "
                          "missing required key hash"}}));
  EXPECT_EQ(harness.call("widget", "open_main", {{"hash", nullptr}}),
            (shell::Json{{"err",
                          "invalid args `hash` for command `open_main`: invalid type: null, "
                          "expected a string"}}));
  // No browser at all: still null.
  path.set("PATH", "/nonexistent");
  EXPECT_EQ(harness.call("widget", "open_main", {{"hash", "#x"}}), (shell::Json{{"ok", nullptr}}));
}

}  // namespace
