// The link log appended from two processes with sixteen threads each at once: every line
// arrives whole and exactly once. A binary of its own, so that it forks before any thread runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless_desktop.h"
#include "shell/builder.h"
#include "widget/link_log.h"

namespace {

constexpr int processes = 2, threads = 16, lines = 300;

// Line `line` of writer (process, thread): its key, then a body whose length varies from a few
// bytes to beyond a pipe buffer's 4 KiB, so that large and small writes race.
std::string key_of(int process, int thread, int line) {
  return "writer " + std::to_string(process) + "." + std::to_string(thread) + "." +
         std::to_string(line);
}
std::size_t body_size(int thread, int line) {
  return static_cast<std::size_t>((thread * 977 + line * 131) % 6000);
}

// An application handle whose log folder is $XDG_STATE_HOME/<identifier>.
shell::App log_app() {
  shell::ApplicationContext context;
  context.config.identifier = "com.quillory.link-log-processes";
  shell::Builder builder;
  builder.backend(std::make_shared<shell::headless::Desktop>());
  auto built = builder.build(std::move(context));
  if (!built) std::abort();
  return *built;
}

void write_lines(int process) {
  auto app = log_app();
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&app, process, t] {
      for (int i = 0; i < lines; ++i) {
        quillory::append_link_log(app,
                                  key_of(process, t, i) + " " + std::string(body_size(t, i), 'x'));
      }
    });
  }
  for (auto& writer : writers) writer.join();
}

TEST(LinkLogProcesses, TwoProcessesOfSixteenThreadsKeepEveryLineWhole) {
  char folder[] = "/tmp/quillory-link-log-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::setenv("XDG_STATE_HOME", folder, 1);

  std::vector<pid_t> children;
  for (int p = 1; p < processes; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      write_lines(p);
      ::_exit(0);
    }
    children.push_back(child);
  }
  write_lines(0);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::ifstream in(std::filesystem::path(folder) / "com.quillory.link-log-processes" / "links.log");
  std::map<std::string, int> seen;
  std::string line;
  int malformed = 0;
  while (std::getline(in, line)) {
    // "<seconds> writer P.T.I xxx…": the body must have exactly the writer's length.
    auto first = line.find(' ');
    auto second = line.find(' ', line.find(' ', first + 1) + 1);
    if (first == std::string::npos || second == std::string::npos) {
      ++malformed;
      continue;
    }
    auto key = line.substr(first + 1, second - first - 1);
    auto body = line.substr(second + 1);
    int p = -1, t = -1, i = -1;
    if (std::sscanf(key.c_str(), "writer %d.%d.%d", &p, &t, &i) != 3 || t < 0 || i < 0 ||
        body != std::string(body_size(t, i), 'x')) {
      ++malformed;
      continue;
    }
    ++seen[key];
  }
  EXPECT_EQ(malformed, 0);
  EXPECT_EQ(seen.size(), std::size_t(processes * threads * lines));
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;
  std::filesystem::remove_all(folder);
}

}  // namespace
