#include "install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shell/detail/unique_fd.h"
#include "shell/os.h"
#include "unpack.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

bool lacks_permission(int error) { return error == EACCES || error == EPERM; }

bool has_marker(const fs::path& bundle) {
  struct stat st {};
  return lstat((bundle / bundle_marker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The next start runs the executable and loads the desktop backend module from beside it;
// a bundle without either would leave no program to start. Either may be a link that stays
// inside the bundle.
Result<void> holds_the_program(const fs::path& bundle, const fs::path& executable) {
  if (!has_marker(bundle)) {
    return fail("the update archive does not carry " + std::string(bundle_marker));
  }
  const UniqueFd root(open(bundle.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return fail(system_error("cannot open the new bundle", errno));
  const struct {
    fs::path path;
    bool runs;
  } needed[] = {{executable, true}, {executable.parent_path() / QUILLORY_BACKEND_MODULE, false}};
  for (const auto& [path, runs] : needed) {
    const auto missing = "the update archive holds no " + path.string();
    auto at = resolve_inside(root.get(), path);
    if (!at) return fail(missing + ": it " + at.error().message);
    struct stat st {};
    if (fstatat(root.get(), at->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      return fail(missing);
    }
    if (runs && (st.st_mode & S_IXUSR) == 0) return fail(missing + " that may be run");
  }
  return {};
}

// A place on the bundle's file system, so that the new bundle can be renamed into place.
Result<fs::path> place_on_device(const fs::path& bundle, dev_t bundle_device) {
  std::error_code ec;
  const fs::path candidates[] = {fs::temp_directory_path(ec), bundle.parent_path()};
  for (const auto& candidate : candidates) {
    struct stat st {};
    if (candidate.empty() || stat(candidate.c_str(), &st) != 0 || st.st_dev != bundle_device) {
      continue;
    }
    // Without links in it, the unpacker's checks compare real locations.
    auto real = fs::canonical(candidate, ec);
    if (!ec) return real;
  }
  return fail("no working directory on the bundle's file system");
}

Result<fs::path> make_unique_folder(const fs::path& parent, const char* pattern) {
  std::string path = (parent / pattern).string();
  if (mkdtemp(path.data()) == nullptr) {
    return fail(system_error("cannot create a temporary folder in " + parent.string(), errno));
  }
  return fs::path(path);
}

// The new bundle and the backup folder; removed with their contents in every case, except a
// backup that still holds the only copy of the previous bundle.
class WorkFolders {
 public:
  static Result<std::unique_ptr<WorkFolders>> create(const fs::path& parent) {
    auto folders = std::unique_ptr<WorkFolders>(new WorkFolders);
    auto incoming = make_unique_folder(parent, "quillory-update-XXXXXX");
    if (!incoming) return std::unexpected(incoming.error());
    folders->incoming_ = std::move(*incoming);
    auto backup = make_unique_folder(parent, "quillory-backup-XXXXXX");
    if (!backup) return std::unexpected(backup.error());
    folders->backup_ = std::move(*backup);
    return folders;
  }
  ~WorkFolders() {
    std::error_code ec;
    if (!incoming_.empty()) fs::remove_all(incoming_, ec);
    if (!backup_.empty() && !keep_backup_) fs::remove_all(backup_, ec);
  }
  WorkFolders(const WorkFolders&) = delete;
  WorkFolders& operator=(const WorkFolders&) = delete;

  const fs::path& incoming() const { return incoming_; }
  fs::path previous_bundle() const { return backup_ / "current_app"; }
  void keep_backup() { keep_backup_ = true; }

 private:
  WorkFolders() = default;
  fs::path incoming_;
  fs::path backup_;
  bool keep_backup_ = false;
};

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string output;
};

// Runs args[0] found on PATH, without a shell, and collects its standard output.
Result<CommandResult> run_command(const std::vector<std::string>& args) {
  auto child = os::ChildProgram::start(args[0], {args.begin() + 1, args.end()},
                                       os::ChildProgram::Lookup::search_path);
  if (!child) return std::unexpected(child.error());
  CommandResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(child->output(), buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  const int status = child->wait();
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// The privileged replacement. The paths and the system call's number are the script's
// positional parameters, never part of its text, so no character in them can change what it
// does. The exchange goes through perl (Essential on Debian), the one interpreter of a plain
// system that can make the renameat2 call (-100 is AT_FDCWD, 2 RENAME_EXCHANGE). It exits 2
// when the call is not allowed and 1 when it failed otherwise; only then does the script fall
// back to moving aside and in. The previous bundle stays at $3 when even the move back fails.
constexpr const char* privileged_script = R"(incoming=$1 bundle=$2 previous=$3 renameat2=$4
/usr/bin/perl -e '
  syscall($ARGV[0], -100, $ARGV[1], -100, $ARGV[2], 2) == 0 and exit 0;
  exit($!{EPERM} || $!{EACCES} ? 2 : 1)' -- "$renameat2" "$incoming" "$bundle"
case $? in
  0) rm -rf -- "$incoming"; echo swapped; exit 0 ;;
  2) echo failed; exit 0 ;;
esac
if ! mv -T -- "$bundle" "$previous"; then echo failed; exit 0; fi
if mv -T -- "$incoming" "$bundle"; then
  rm -rf -- "$previous"
  echo swapped
elif mv -T -- "$previous" "$bundle"; then
  echo failed
else
  echo stranded
fi
)";

Result<void> replace_with_administrator_rights(const fs::path& bundle, WorkFolders& folders,
                                               const MainThreadRunner& run_on_main_thread) {
  const std::vector<std::string> args = {"pkexec",
                                         "/bin/sh",
                                         "-c",
                                         privileged_script,
                                         "sh",
                                         folders.incoming().string(),
                                         bundle.string(),
                                         folders.previous_bundle().string(),
                                         std::to_string(SYS_renameat2)};
  Result<CommandResult> ran = fail("the privileged replacement did not run");
  if (run_on_main_thread) {
    auto promise = std::make_shared<std::promise<Result<CommandResult>>>();
    auto future = promise->get_future();
    auto queued = run_on_main_thread([promise, &args] { promise->set_value(run_command(args)); });
    if (!queued) return std::unexpected(queued.error());
    promise.reset();  // only the task holds it now: dropping the task unrun breaks the promise
    try {
      ran = future.get();
    } catch (const std::future_error&) {
      return fail("the main thread dropped the privileged replacement");
    }
  } else {
    ran = run_command(args);
  }
  if (!ran) return std::unexpected(ran.error());

  std::string_view answer = ran->output;
  while (answer.ends_with('\n')) answer.remove_suffix(1);
  if (answer == "swapped") return {};
  if (answer == "failed") return fail("the privileged replacement failed; the bundle is unchanged");
  if (answer == "stranded") {
    folders.keep_backup();
    return fail("the privileged replacement failed; the previous bundle is at " +
                folders.previous_bundle().string());
  }
  return fail("administrator rights were not granted (status " + std::to_string(ran->status) + ")");
}

Result<void> replace_bundle(const fs::path& bundle, WorkFolders& folders,
                            const MainThreadRunner& run_on_main_thread) {
  const fs::path& incoming = folders.incoming();
  if (renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  int error = errno;
  if (lacks_permission(error)) {
    return replace_with_administrator_rights(bundle, folders, run_on_main_thread);
  }
  // No atomic exchange here (for example a file system without it): move aside, then in.
  const fs::path previous = folders.previous_bundle();
  if (rename(bundle.c_str(), previous.c_str()) != 0) {
    error = errno;
    if (lacks_permission(error)) {
      return replace_with_administrator_rights(bundle, folders, run_on_main_thread);
    }
    return fail(system_error("cannot move the bundle aside", error));
  }
  if (rename(incoming.c_str(), bundle.c_str()) != 0) {
    error = errno;
    if (rename(previous.c_str(), bundle.c_str()) != 0) {
      folders.keep_backup();
      return fail(system_error("cannot move the new bundle into place", error) +
                  "; the previous bundle is at " + previous.string());
    }
    if (lacks_permission(error)) {
      return replace_with_administrator_rights(bundle, folders, run_on_main_thread);
    }
    return fail(system_error("cannot move the new bundle into place", error));
  }
  return {};
}

}  // namespace

fs::path bundle_path_from_executable(const fs::path& executable) {
  const fs::path directory = executable.parent_path();
  if (directory.native().find("Contents/MacOS") != std::string::npos) {
    return directory.parent_path().parent_path();
  }
  return directory;
}

Result<fs::path> work_place(const fs::path& bundle) {
  struct stat bundle_stat {};
  if (lstat(bundle.c_str(), &bundle_stat) != 0) {
    return fail(system_error("cannot examine the bundle " + bundle.string(), errno));
  }
  if (!S_ISDIR(bundle_stat.st_mode) || !has_marker(bundle)) {
    return fail(bundle.string() + " is not the program's bundle (no " + std::string(bundle_marker) +
                ")");
  }
  return place_on_device(bundle, bundle_stat.st_dev);
}

Result<void> install_bundle(int archive, const fs::path& executable,
                            const MainThreadRunner& run_on_main_thread) {
  const fs::path bundle = bundle_path_from_executable(executable);
  auto work = work_place(bundle);
  if (!work) return std::unexpected(work.error());
  auto folders = WorkFolders::create(*work);
  if (!folders) return std::unexpected(folders.error());

  if (auto unpacked = unpack_bundle(archive, (*folders)->incoming()); !unpacked) return unpacked;
  if (auto whole = holds_the_program((*folders)->incoming(), executable.lexically_relative(bundle));
      !whole) {
    return whole;
  }
  if (chmod((*folders)->incoming().c_str(), 0755) != 0) {
    return fail(system_error("cannot set the new bundle's mode", errno));
  }
  if (auto replaced = replace_bundle(bundle, **folders, run_on_main_thread); !replaced) {
    return replaced;
  }
  // Marks the bundle as changed for whoever watches its time; the outcome does not matter.
  (void)run_command({"touch", "--", bundle.string()});
  return {};
}

}  // namespace shell::updater
