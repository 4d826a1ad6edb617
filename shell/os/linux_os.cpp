// The OS layer on Linux.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "shell/os.h"

extern char** environ;

namespace shell::os {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// ${VAR:-$HOME/fallback}/identifier: an empty or relative XDG value is ignored, as the XDG
// base directory rules say.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative,
                                      std::string_view identifier) {
  if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/') {
    return std::filesystem::path(*value) / identifier;
  }
  auto home = env("HOME");
  if (!home || home->empty()) return fail("no home directory");
  return std::filesystem::path(*home) / home_relative / identifier;
}

// "de_DE.UTF-8@euro" -> "de-DE"; nothing for the C and POSIX locales.
std::optional<std::string> language_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string tag(locale);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace

Result<std::string> executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fail(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::uint64_t monotonic_nanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
  return xdg_dir("XDG_STATE_HOME", ".local/state", identifier);
}

Result<std::filesystem::path> app_config_dir(std::string_view identifier) {
  return xdg_dir("XDG_CONFIG_HOME", ".config", identifier);
}

void open_url(std::string_view url) {
  std::string program = "xdg-open";
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  // Reaped off the caller's thread so that no finished child is left behind as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::optional<std::string> preferred_languages_listing() {
  std::optional<std::string> tag;
  if (auto language = env("LANGUAGE"); language && !language->empty()) {
    tag = language_tag(language->substr(0, language->find(':')));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (tag) break;
    if (auto value = env(name); value && !value->empty()) tag = language_tag(*value);
  }
  if (!tag) return std::nullopt;
  return "(\n    \"" + *tag + "\"\n)\n";
}

}  // namespace shell::os

namespace shell::os {

std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
  std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (!file) return arguments;
  std::string current;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(c));
    }
  }
  std::fclose(file);
  return arguments;
}

Result<std::string> current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) return fail("cannot read the working directory: " + error.message());
  return path.string();
}

}  // namespace shell::os
