#include "rename_faults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace updater_test {

RenameFaults& rename_faults() {
  static RenameFaults faults;
  return faults;
}

}  // namespace updater_test

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
  if (const int error = updater_test::rename_faults().exchange_error; error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, old_dir, old_path, new_dir, new_path, flags));
}

extern "C" int rename(const char* old_path, const char* new_path) noexcept {
  auto& faults = updater_test::rename_faults();
  if (++faults.rename_calls <= 32 && (faults.failing_renames >> (faults.rename_calls - 1)) & 1u) {
    errno = EIO;
    return -1;
  }
  return renameat(AT_FDCWD, old_path, AT_FDCWD, new_path);
}
