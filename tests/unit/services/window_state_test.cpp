// The window-state store: file format, atomic rewrite, tracking and restore rules, the size
// it reads and the temporary files it clears.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <set>
#include <sstream>

#include "headless_desktop.h"
#include "shell/builder.h"
#include "shell/detail/run.h"
#include "shell/window_state.h"

namespace {

struct Store : ::testing::Test {
  std::shared_ptr<shell::headless::Desktop> desktop = std::make_shared<shell::headless::Desktop>();
  std::filesystem::path config;
  std::optional<shell::App> app;

  void SetUp() override {
    char pattern[] = "/tmp/window-state-XXXXXX";
    config = ::mkdtemp(pattern);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    desktop->add_monitor({"one", {0, 0}, {1920, 1080}, 1.0}, true);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
  }
  std::filesystem::path file() const { return config / "com.quillory.store" / ".window-state.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  void start() {
    shell::WindowStateOptions options;
    options.skip_initial_restore = {"widget"};
    shell::Builder builder;
    builder.backend(desktop);
    builder.service(std::make_unique<shell::WindowStateStore>(options));
    shell::ApplicationContext context;
    context.config.identifier = "com.quillory.store";
    app = *builder.build(std::move(context));
    shell::detail::begin_run(*app, {});
    desktop->start();
  }
  shell::Window open(const std::string& label) {
    shell::WindowOptions options;
    options.label = label;
    options.inner_size = {300, 200};
    return *app->create_window(options);
  }
};

TEST_F(Store, OtherLabelsAreRestoredAtCreationTheWidgetIsNot) {
  write(R"({"widget":{"x":10,"y":20},"main":{"x":30,"y":40}})");
  start();
  EXPECT_EQ(open("widget").outer_position().value(), (shell::PhysicalPosition{810, 440}));
  EXPECT_EQ(open("main").outer_position().value(), (shell::PhysicalPosition{30, 40}));
}

TEST_F(Store, SaveWritesEveryOpenWindowExceptMaximisedOnesAndKeepsOthers) {
  write(R"({"gone":{"x":1,"y":2}})");
  start();
  auto widget = open("widget");
  auto main = open("main");
  ASSERT_TRUE(widget.set_position(shell::PhysicalPosition{-5, 7}).has_value());
  ASSERT_TRUE(main.toggle_maximize().has_value());
  ASSERT_TRUE(shell::save_window_state(*app, shell::state_position).has_value());
  // The labels in byte order, each with x before y.
  std::ostringstream text;
  text << std::ifstream(file()).rdbuf();
  EXPECT_EQ(text.str(), R"({"gone":{"x":1,"y":2},"widget":{"x":-5,"y":7}})");
  // Written whole through a rename: no temporary file is left beside it.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(Store, RestoreReportsSuccessWhenNothingFitsAndErrorsWhenItCannotAct) {
  write(R"({"widget":{"x":5000,"y":5000},"main":{"x":10,"y":10},"bad":{"x":"1"}})");
  start();
  auto widget = open("widget");
  auto before = widget.outer_position().value();
  EXPECT_TRUE(shell::restore_state(widget, shell::state_position).has_value());
  EXPECT_EQ(widget.outer_position().value(), before);

  desktop->fail("set_position");
  auto main = open("main");  // its own restore at creation fails silently
  EXPECT_FALSE(shell::restore_state(main, shell::state_position).has_value());
  desktop->heal("set_position");
  desktop->fail("available_monitors");
  EXPECT_FALSE(shell::restore_state(main, shell::state_position).has_value());
  EXPECT_TRUE(shell::restore_state(open("bad"), shell::state_position).has_value())
      << "an unreadable entry is no saved position";
}

TEST_F(Store, UnwritableFolderIsAnErrorNotACrash) {
  start();
  open("widget");
  std::filesystem::create_directories(config);
  std::ofstream(config / "com.quillory.store") << "a file, not a folder";
  EXPECT_FALSE(shell::save_window_state(*app, shell::state_position).has_value());
}

TEST_F(Store, AFileOverTheLimitIsNoSavedState) {
  const std::string saved = R"({"main":{"x":30,"y":40}})";
  for (auto [size, position] :
       {std::pair{shell::WindowStateStore::max_file_bytes, shell::PhysicalPosition{30, 40}},
        std::pair{shell::WindowStateStore::max_file_bytes + 1,
                  shell::PhysicalPosition{810, 440}}}) {
    desktop = std::make_shared<shell::headless::Desktop>();
    desktop->add_monitor({"one", {0, 0}, {1920, 1080}, 1.0}, true);
    write(saved + std::string(size - saved.size(), ' '));
    start();
    EXPECT_EQ(open("main").outer_position().value(), position) << size << " bytes";
  }
}

TEST_F(Store, AStartRemovesTheTemporaryFilesOfWritersThatAreGone) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string base = ".window-state.json.tmp-";
  const std::string dead = base + std::to_string(gone);
  const std::string own = base + std::to_string(::getpid());  // this process wrote nothing yet
  const std::string running = base + std::to_string(::getppid());
  const std::set<std::string> kept = {running, base + "12x", base,
                                      "other.json.tmp-" + std::to_string(gone)};
  write("{}");
  for (const auto& name : kept) std::ofstream(file().parent_path() / name) << "{";
  for (const auto& name : {dead, own}) std::ofstream(file().parent_path() / name) << "{";
  start();
  std::set<std::string> left;
  for (auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    left.insert(entry.path().filename().string());
  }
  auto expected = kept;
  expected.insert(".window-state.json");
  EXPECT_EQ(left, expected);
}

}  // namespace

TEST_F(Store, WhateverLiesWhereTheTemporaryFileGoesNeverHoldsASave) {
  start();
  auto widget = open("widget");
  ASSERT_TRUE(widget.set_position(shell::PhysicalPosition{12, 34}).has_value());
  auto temporary = file();
  temporary += ".tmp-" + std::to_string(::getpid());
  std::filesystem::create_directories(temporary.parent_path());
  auto elsewhere = config / "elsewhere";
  std::ofstream(elsewhere) << "kept";
  // Planted while the program runs, so the start's clean-up never saw them.
  const std::vector<std::pair<std::string, std::function<void()>>> traps = {
      {"a FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0); }},
      {"a link to another file", [&] { std::filesystem::create_symlink(elsewhere, temporary); }},
  };
  for (const auto& [name, plant] : traps) {
    SCOPED_TRACE(name);
    std::filesystem::remove(file());
    plant();
    // A save waits on the main thread for nothing but the file system; should it wait on a
    // FIFO, a watchdog lets it go after 5 s and the wait is the failure.
    std::promise<void> saved;
    bool unblocked = false;
    std::thread watchdog([&, done = saved.get_future()] {
      if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
      unblocked = true;
      int reader = ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK);
      done.wait();
      if (reader >= 0) ::close(reader);
    });
    auto result = shell::save_window_state(*app, shell::state_position);
    saved.set_value();
    watchdog.join();
    EXPECT_FALSE(unblocked) << "the save waited on what lay at " << temporary;
    EXPECT_TRUE(result.has_value());
    std::ostringstream text;
    text << std::ifstream(file()).rdbuf();
    EXPECT_EQ(text.str(), R"({"widget":{"x":12,"y":34}})");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    std::ostringstream other;
    other << std::ifstream(elsewhere).rdbuf();
    EXPECT_EQ(other.str(), "kept");
  }
}
