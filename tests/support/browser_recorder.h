#pragma once
// A recording `xdg-open` first on PATH: every URL the program hands to the browser, in order.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"

namespace quillory::testing {

class BrowserRecorder {
 public:
  BrowserRecorder() {
    char pattern[] = "/tmp/quillory-browser-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    path_.set("PATH", dir_.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  ~BrowserRecorder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::vector<std::string> urls() const {
    std::vector<std::string> lines;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The browser is started without waiting: polls until `count` URLs are recorded, then gives
  // stragglers a moment, so that a URL that should not have been opened shows up as well.
  std::vector<std::string> wait_for(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (urls().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return urls();
  }

 private:
  std::filesystem::path record() const { return dir_ / "opened"; }
  std::filesystem::path dir_;
  ScopedEnv path_;
};

}  // namespace quillory::testing
