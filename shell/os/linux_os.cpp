// The OS layer on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <utility>

#include "shell/detail/thread_start.h"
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

// The arguments as exec takes them: pointers into `arguments`, ended by a null.
std::vector<char*> argv_of(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Starts a program looked up through PATH with these arguments (the first names it), with this
// process's environment and standard streams; no shell.
std::optional<pid_t> spawn(std::vector<std::string> arguments) {
  auto argv = argv_of(arguments);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}


// Started without waiting for it, and reaped off the caller's thread so that no finished child
// is left behind as a zombie. The reaper starts first: a child that could not be reaped is not
// started at all.
void start_reaped(std::vector<std::string> arguments) {
  auto child = std::make_shared<std::promise<std::optional<pid_t>>>();
  auto pid = child->get_future().share();
  if (!detail::start_thread([pid] {
        if (auto started = pid.get()) wait_status(*started);
      })) {
    return;
  }
  child->set_value(spawn(std::move(arguments)));
}

}  // namespace

Result<std::string> bundled_file(std::string_view file_name) {
  auto executable = executable_path();
  if (!executable) return std::unexpected(executable.error());
  return (std::filesystem::path(*executable).parent_path() / file_name).string();
}

Result<void*> open_bundled_module(std::string_view file_name) {
  auto beside = bundled_file(file_name);
  if (!beside) return std::unexpected(beside.error());
  // Lazy, as the loader binds an executable's libraries at its start: binding every function
  // of GTK's and WebKitGTK's ~140 libraries at once took ~20 ms of the start. The modules
  // themselves are linked to be bound at once, so that one that needs a function the system's
  // libraries lack still fails here rather than at its first call.
  if (void* module = ::dlopen(beside->c_str(), RTLD_LAZY | RTLD_LOCAL)) return module;
  std::string error = ::dlerror();
  if (void* module = ::dlopen(std::string(file_name).c_str(), RTLD_LAZY | RTLD_LOCAL)) return module;
  return fail("cannot load " + std::string(file_name) + ": " + error);
}

void* module_entry(void* module, const char* name) { return ::dlsym(module, name); }

Result<ChildProgram> ChildProgram::start(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         Lookup lookup) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  auto argv = argv_of(words);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail("cannot start " + program + ": " + std::strerror(errno));
  }
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  // The caller's thread may block signals, and this process may ignore SIGPIPE; the program
  // starts as one started from a shell would, and dies when its reader goes away.
  sigset_t none;
  sigset_t pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &pipe);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error =
      lookup == Lookup::search_path
          ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
          : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail("cannot start " + program + ": " + std::strerror(error));
  return ChildProgram(pid, std::move(read_end));
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)) {}

ChildProgram::~ChildProgram() {
  if (pid_ > 0) {
    kill();
    wait();
  }
}

void ChildProgram::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int ChildProgram::wait() {
  if (pid_ <= 0) return -1;
  const int status = wait_status(std::exchange(pid_, -1));
  output_ = UniqueFd();
  return status;
}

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

bool process_running(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

void open_url(std::string_view url) { start_reaped({"xdg-open", std::string(url)}); }

std::optional<std::string> preferred_languages_listing() {
  std::optional<std::string> tag;
  if (auto language = env("LANGUAGE"); language && !language->empty()) {
    tag = language_tag(language->substr(0, language->find(':')));
  }
  // The first of these that is set decides the messages locale, as POSIX orders them; "C"
  // there means no language, not the next variable.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (tag) break;
    if (auto value = env(name); value && !value->empty()) {
      tag = language_tag(*value);
      break;
    }
  }
  if (!tag) return std::nullopt;
  return "(\n    \"" + *tag + "\"\n)\n";
}

bool copy_bundle_tree(std::string_view source, std::string_view destination) {
  // "--": a path that begins with '-' stays a path.
  auto pid = spawn({"cp", "-a", "--", std::string(source), std::string(destination)});
  if (!pid) return false;
  const int status = wait_status(*pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Linux marks no downloaded file with a quarantine attribute: nothing to clear.
void clear_quarantine(std::string_view) {}

void open_bundle_later(std::string_view bundle) {
  // The bundle's executable sits in the copy where the running one sits in its bundle: the
  // last three components of this executable's path (Contents/MacOS/<name>).
  auto executable = executable_path();
  if (!executable) return;
  auto start = executable->size();
  for (int separators = 0; separators < 3; ++separators) {
    start = executable->rfind('/', start - 1);
    if (start == std::string::npos || start == 0) return;
  }
  std::string target(bundle);
  if (target.empty() || target.back() != '/') target += '/';
  target += executable->substr(start + 1);
  // sh would read a leading '-' as its own options.
  if (target.front() != '/') target.insert(0, "./");
  // The path goes in as $0, never into the script's text.
  // Started whatever happens: the program quits next, and a child it could not reap is then
  // reaped by the system.
  if (auto pid = spawn({"sh", "-c", "sleep 2; exec \"$0\"", std::move(target)})) {
    (void)detail::start_thread([pid = *pid] { wait_status(pid); });
  }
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
