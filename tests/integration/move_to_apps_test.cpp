// Move to Applications on the headless desktop: the alert, the prompt in the locale's language,
// the answer guard, and the move with its relaunch on real folders (the relaunching `sh` is a
// recording fake first on PATH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "move_to_apps/alert.h"
#include "move_to_apps/move.h"
#include "move_to_apps/translocation.h"
#include "program_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::ProgramHarness;
using quillory::testing::ScopedEnv;

struct TempFolder {
  fs::path path;
  TempFolder() {
    char pattern[] = "/tmp/quillory-move-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path); }
};

// An `sh` that writes its arguments, one a line, and starts nothing.
class RecordingShell {
 public:
  explicit RecordingShell(ScopedEnv& env) {
    auto script = folder_.path / "sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record().string()
                          << ".part' && mv '" << record().string() << ".part' '"
                          << record().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env.set("PATH", folder_.path.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  fs::path record() const { return folder_.path / "sh-arguments"; }
  // The arguments of the one start, once it has happened.
  std::optional<std::vector<std::string>> arguments(std::chrono::milliseconds wait = 3s) const {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(record())) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    std::vector<std::string> lines;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempFolder folder_;
};

// The test binary's place three levels down, as the copy's executable is found.
std::string executable_inside_bundle() {
  auto path = fs::read_symlink("/proc/self/exe");
  return (path.parent_path().parent_path().filename() / path.parent_path().filename() /
          path.filename())
      .string();
}

fs::path make_bundle(const fs::path& at) {
  fs::create_directories(at / "Contents/MacOS");
  std::ofstream(at / "Contents/MacOS/quillory") << "#!/bin/sh\n";
  return at;
}

const auto& german = quillory::move_texts("de");

TEST(ShowAlert, SplitsTheTextLeavesNulsOutAndAnswersTheButton) {
  using namespace std::string_literals;
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  harness.desktop().alert_answer = [](const shell::headless::AlertRecord&) { return 1; };
  auto pressed = quillory::show_alert(harness.app(), "Mes\0sage\nInfo\0rmative\nmore"s,
                                      {"O\0K"s, "Can\0\0cel"s});
  ASSERT_TRUE(pressed);
  EXPECT_EQ(*pressed, 1);
  auto alert = harness.desktop().alerts().back();
  EXPECT_EQ(alert.message, "Message");
  EXPECT_EQ(alert.informative, "Informative\nmore");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));

  quillory::show_move_error(harness.app(), german.error);
  alert = harness.desktop().alerts().back();
  EXPECT_EQ(alert.message,
            "Verschieben hat nicht geklappt. Zieh Quillory bitte selbst in den Ordner "
            "\xE2\x80\x9EProgramme\xE2\x80\x9C.");
  EXPECT_EQ(alert.informative, "");
  EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});

  harness.desktop().fail("show_alert");
  EXPECT_FALSE(quillory::show_alert(harness.app(), "x", {"OK"}));
}

TEST(MovePrompt, ComesAfterTheDelayInTheLocaleLanguageAndNotNowDoesNothing) {
  ScopedEnv env;
  env.set("LANGUAGE", "de_DE:en");
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  harness.desktop().alert_answer = [](const shell::headless::AlertRecord&) { return 1; };
  auto started = std::chrono::steady_clock::now();
  std::thread(quillory::delayed_move_prompt, harness.app(), std::string("/nowhere/Q.app")).detach();
  ASSERT_TRUE(harness.pump_until([&] { return !harness.desktop().alerts().empty(); }, 5000));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  auto alert = harness.desktop().alerts().front();
  EXPECT_EQ(alert.message, "Quillory in den Ordner \xE2\x80\x9EProgramme\xE2\x80\x9C verschieben?");
  EXPECT_EQ(alert.informative,
            "Direkt aus dem Download-Fenster gestartet, k\xC3\xB6nnen keine Updates installiert "
            "werden.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"In Programme verschieben", "Sp\xC3\xA4ter"}));

  harness.pump_until([] { return false; }, 400);
  EXPECT_EQ(harness.desktop().alerts().size(), 1u);
  EXPECT_FALSE(harness.desktop().quit_requested());
  EXPECT_FALSE(fs::exists(harness.home() / "Applications")) << "no move was started";
}

TEST(MovePrompt, EnglishWithoutALanguage) {
  ScopedEnv env;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.set(name, std::nullopt);
  env.set("LANG", "C");
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  harness.desktop().alert_answer = [](const shell::headless::AlertRecord&) { return 1; };
  quillory::prompt_move_to_applications(harness.app(), "/nowhere/Q.app");
  auto alert = harness.desktop().alerts().at(0);
  EXPECT_EQ(alert.message, "Move Quillory to your Applications folder?");
  EXPECT_EQ(alert.informative,
            "Opened straight from the download window, it can't install updates.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Move to Applications", "Not now"}));
}

// The move button, pressed after `delay`: a bundle that is not there, so that the move worker,
// once started, can only end with the failure notice (and writes nothing outside HOME).
std::vector<shell::headless::AlertRecord> press_move_after(std::chrono::milliseconds delay,
                                                           ProgramHarness& harness) {
  harness.desktop().alert_answer = [delay](const shell::headless::AlertRecord& alert) {
    if (alert.buttons.size() == 2) std::this_thread::sleep_for(delay);
    return 0;
  };
  auto missing = "/nonexistent-" + std::to_string(::getpid()) + "/Quillory-test.app";
  quillory::prompt_move_to_applications(harness.app(), missing);
  harness.pump_until([&] { return harness.desktop().alerts().size() >= 2; }, 1500);
  return harness.desktop().alerts();
}

TEST(MovePrompt, MoveButtonStartsTheMoveOnlyAfter400Milliseconds) {
  ScopedEnv env;
  env.set("LANGUAGE", "de");
  {
    ProgramHarness harness;
    ASSERT_TRUE(harness.start());
    auto alerts = press_move_after(0ms, harness);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(fs::exists(harness.home() / "Applications")) << "no move was started";
  }
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto alerts = press_move_after(450ms, harness);
  ASSERT_EQ(alerts.size(), 2u);
  // Both copies failed: the notice in the prompt's language, and the program goes on.
  EXPECT_EQ(alerts[1].message, german.error);
  EXPECT_EQ(alerts[1].buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(fs::is_directory(harness.home() / "Applications"));
  EXPECT_FALSE(harness.desktop().quit_requested());
}

TEST(MoveAndRelaunch, CopiesRelaunchesTheCopyLaterAndQuitsWithThePositionsSaved) {
  ScopedEnv env;
  RecordingShell shell(env);
  TempFolder temp;
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto bundle = make_bundle(temp.path / "Volumes/Quillory/Quillory 2.app");
  auto applications = temp.path / "Applications";
  fs::create_directories(applications);

  quillory::move_and_relaunch(harness.app(), bundle, german.error, applications.string());
  EXPECT_TRUE(fs::exists(applications / "Quillory 2.app/Contents/MacOS/quillory"));
  EXPECT_TRUE(fs::exists(bundle / "Contents/MacOS/quillory")) << "the running bundle stays";
  EXPECT_EQ(shell.arguments(),
            (std::vector<std::string>{
                "-c", "sleep 2; exec \"$0\"",
                (applications / "Quillory 2.app").string() + "/" + executable_inside_bundle()}));
  EXPECT_EQ(harness.finish(), 0);
  EXPECT_TRUE(harness.desktop().alerts().empty());
  std::ifstream in(harness.state_file());
  EXPECT_EQ(shell::Json::parse(in, nullptr, false),
            (shell::Json{{"widget", {{"x", 790}, {"y", 340}}}}));
}

TEST(MoveAndRelaunch, FallsBackToTheHomeApplicationsFolderMadeWithItsParents) {
  ScopedEnv env;
  RecordingShell shell(env);
  TempFolder temp;
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto bundle = make_bundle(temp.path / "Volumes/Quillory.app");
  // A plain file where the first copy would go: that attempt fails, the file stays.
  std::ofstream(temp.path / "Quillory.app") << "a file";
  env.set("HOME", (temp.path / "home/deeper/").string());

  quillory::move_and_relaunch(harness.app(), bundle, german.error, temp.path.string());
  auto copy = temp.path / "home/deeper/Applications/Quillory.app";
  EXPECT_TRUE(fs::exists(copy / "Contents/MacOS/quillory"));
  EXPECT_TRUE(fs::is_regular_file(temp.path / "Quillory.app"));
  EXPECT_EQ(shell.arguments().value_or(std::vector<std::string>{}).back(),
            copy.string() + "/" + executable_inside_bundle());
  env.set("HOME", harness.home().string());
  EXPECT_EQ(harness.finish(), 0);
}

TEST(MoveAndRelaunch, EmptyHomeMeansTheRelativeApplicationsFolder) {
  ScopedEnv env;
  RecordingShell shell(env);
  TempFolder temp;
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto bundle = make_bundle(temp.path / "Volumes/Quillory.app");
  auto cwd = fs::current_path();
  fs::current_path(temp.path);
  env.set("HOME", "");

  quillory::move_and_relaunch(harness.app(), bundle, german.error, (temp.path / "none").string());
  EXPECT_TRUE(fs::exists(temp.path / "Applications/Quillory.app/Contents/MacOS/quillory"));
  EXPECT_EQ(shell.arguments().value_or(std::vector<std::string>{}).back(),
            "./Applications/Quillory.app/" + executable_inside_bundle());
  fs::current_path(cwd);
  env.set("HOME", harness.home().string());
  EXPECT_EQ(harness.finish(), 0);
}

TEST(MoveAndRelaunch, WithoutHomeOrAnyCopyTheFailureNoticeAndTheProgramGoesOn) {
  ScopedEnv env;
  RecordingShell shell(env);
  TempFolder temp;
  ProgramHarness harness;
  ASSERT_TRUE(harness.start());
  auto bundle = make_bundle(temp.path / "Volumes/Quillory.app");
  env.set("HOME", std::nullopt);

  quillory::move_and_relaunch(harness.app(), bundle, german.error, (temp.path / "none").string());
  env.set("HOME", harness.home().string());
  ASSERT_TRUE(harness.pump_until([&] { return !harness.desktop().alerts().empty(); }));
  auto alert = harness.desktop().alerts().front();
  EXPECT_EQ(alert.message, german.error);
  EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(harness.desktop().quit_requested());
  EXPECT_FALSE(shell.arguments(100ms)) << "nothing relaunched";
  EXPECT_FALSE(fs::exists(harness.home() / "Applications"));
}

}  // namespace
