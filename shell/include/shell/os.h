#pragma once
// The operating system layer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/detail/unique_fd.h"
#include "shell/error.h"

namespace shell::os {

// The running executable's path as the system gives it (bytes, not necessarily UTF-8).
Result<std::string> executable_path();

// Opens a shared module of the bundle: the file beside the executable, else one of that name
// on the executable's library path (a test's, which links it in). Never closed: its code may
// run until the process ends.
Result<void*> open_bundled_module(std::string_view file_name);
// An entry point of a module that open_bundled_module opened; null when it has none.
void* module_entry(void* module, const char* name);

// A program started without a shell, with these arguments after its name, this process's
// environment, standard input and standard error, no signal blocked and SIGPIPE at its
// default, and its standard output on a pipe that the caller reads.
class ChildProgram {
 public:
  enum class Lookup { exact_path, search_path };
  // `program` is run from the path it gives, or with search_path looked up through PATH.
  static Result<ChildProgram> start(const std::string& program,
                                    const std::vector<std::string>& arguments, Lookup lookup);
  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&&) = delete;
  // Kills the program if it still runs, and reaps it.
  ~ChildProgram();

  // The read end of the program's standard output.
  int output() const { return output_.get(); }
  // Ends the program now; wait() then reaps it.
  void kill();
  // Waits for the program to end: its status as waitpid gives it.
  int wait();

 private:
  ChildProgram(int pid, UniqueFd output) : pid_(pid), output_(std::move(output)) {}
  int pid_;
  UniqueFd output_;
};

// The path of a file of the bundle: the file of that name beside the executable.
Result<std::string> bundled_file(std::string_view file_name);

// Monotonic time since an arbitrary start, in nanoseconds.
std::uint64_t monotonic_nanoseconds();

// Per-user folders named by the application identifier.
Result<std::filesystem::path> app_log_dir(std::string_view identifier);
Result<std::filesystem::path> app_config_dir(std::string_view identifier);

// Whether a process of this id runs (one of another user's counts).
bool process_running(int pid);

// Opens a URL in the default browser: no shell, one argument, not waited for, reaped.
void open_url(std::string_view url);

// The user's preferred languages as a quoted list, the way the system lists them.
std::optional<std::string> preferred_languages_listing();

// Application bundles. Copies the bundle folder `source` to `destination` with everything in
// it and waits for the copy: true when it was made.
bool copy_bundle_tree(std::string_view source, std::string_view destination);
// Clears the download quarantine of a copied bundle.
void clear_quarantine(std::string_view bundle);
// Starts the bundle at `bundle` two seconds from now, from a shell of its own that outlives
// this process; not waited for, a failure to start not reported.
void open_bundle_later(std::string_view bundle);

}  // namespace shell::os

namespace shell::os {

// This process's arguments, the program name first (bytes as given).
std::vector<std::string> process_arguments();
Result<std::string> current_directory();

}  // namespace shell::os

namespace shell::os {

// Files in the per-user folders are data that any process of the user may have replaced with a
// FIFO, a device or a link to one. These open without waiting for a peer and take regular files
// only.

// The content of the regular file at `path` when it holds at most `limit` bytes; nothing when
// it is missing, unreadable, not a regular file or larger.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Writes all of `bytes` to the open descriptor `fd`, retrying interrupted writes; false when a
// write fails (errno says why) or takes nothing.
bool write_all(int fd, std::string_view bytes);

// Writes `bytes` as a new regular file at `path`, first removing whatever lay there (a FIFO or a
// link is never opened). False when the file cannot be created or written whole; what was
// written is then removed.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes);

// A regular file opened for appending (never truncated, not inherited by child processes).
class AppendFile {
 public:
  // Creates the file (0666 before the umask) and its missing folders (0777) when missing; nothing
  // when it cannot be opened or is not a regular file.
  static std::optional<AppendFile> open(const std::filesystem::path& path);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&&) = delete;
  ~AppendFile();

  // Writes `bytes` at the end of the file, in one write where the system takes them whole; an
  // interrupted write is retried. False when a write fails or takes nothing: what was written
  // stays and the rest is dropped.
  bool append(std::string_view bytes);

 private:
  explicit AppendFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace shell::os
