#pragma once
// A recording `xdg-open` first on PATH: every URL the program hands to the browser, in order.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillory::testing {

class BrowserRecorder {
 public:
  BrowserRecorder() {
    char pattern[] = "/tmp/quillory-browser-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (dir_.string() + ":" + saved_path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~BrowserRecorder() {
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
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
  std::optional<std::string> saved_path_;
};

// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace quillory::testing
