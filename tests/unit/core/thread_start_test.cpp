// Work that needs a thread of its own when the system refuses to start one: dropped, never a
// crash. This binary starts no runtime worker before the first test, so its first task must
// start one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/async.h"
#include "shell/detail/thread_start.h"
#include "shell/os.h"

namespace {

struct RefusedThreadStarts {
  RefusedThreadStarts() { shell::detail::fail_thread_starts(EAGAIN); }
  ~RefusedThreadStarts() { shell::detail::fail_thread_starts(0); }
};

TEST(ThreadStart, ARefusedStartIsTheSystemsReason) {
  RefusedThreadStarts refused;
  auto token = std::make_shared<int>(0);
  auto started = shell::detail::start_thread([token] {});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "Resource temporarily unavailable");
  EXPECT_EQ(token.use_count(), 1) << "the body is released unrun";
}

TEST(ThreadStart, ARuntimeTaskWithNoWorkerIsDroppedAndTheNextOneRuns) {
  std::mutex mutex;
  std::condition_variable cv;
  bool ran = false;
  auto task = [&] {
    std::lock_guard lock(mutex);
    ran = true;
    cv.notify_all();
  };
  {
    RefusedThreadStarts refused;
    auto token = std::make_shared<int>(0);
    shell::spawn([task, token] { task(); });
    EXPECT_EQ(token.use_count(), 1) << "the task is released, not kept waiting for a worker";
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(ran);
  }
  shell::spawn(task);
  std::unique_lock lock(mutex);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return ran; }));
}

TEST(ThreadStart, ABrowserOpeningThatCannotBeReapedIsNotStarted) {
  auto folder = std::filesystem::temp_directory_path() / ("thread-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto opened = folder / "opened";
  {
    auto fake = folder / "xdg-open";
    FILE* file = std::fopen(fake.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n", opened.c_str());
    std::fclose(file);
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  }
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);
  {
    RefusedThreadStarts refused;
    shell::os::open_url("https://dropped.example/");
  }
  shell::os::open_url("https://opened.example/");
  ::setenv("PATH", path.c_str(), 1);
  auto read = [&] {
    std::string text;
    if (FILE* file = std::fopen(opened.c_str(), "r")) {
      char line[256] = {};
      while (std::fgets(line, sizeof(line), file)) text += line;
      std::fclose(file);
    }
    return text;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (read().find("opened.example") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Time for an opening started before it to have written as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read(), "https://opened.example/\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
