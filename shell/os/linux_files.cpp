// Reading and appending files of the per-user folders on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/os.h"

namespace shell::os {

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end; once the descriptor is
// known to be a regular file, where the flag means nothing, it is cleared again.
int open_regular(const std::filesystem::path& path, int flags, struct stat* status) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  struct stat status {};
  int fd = open_regular(path, O_RDONLY, &status);
  if (fd < 0) return std::nullopt;
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    ::close(fd);
    return std::nullopt;
  }
  // Room for one byte more than allowed tells a file that grew past the limit since fstat.
  std::string content(limit + 1, '\0');
  std::size_t done = 0;
  bool failed = false;
  while (done < content.size()) {
    ssize_t n = ::read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed || done > limit) return std::nullopt;
  content.resize(done);
  return content;
}

bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  // O_EXCL with O_NOFOLLOW: should something be put there again meanwhile, the open fails.
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes);
  written = ::close(fd) == 0 && written;
  if (!written) ::unlink(path.c_str());
  return written;
}

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  struct stat status {};
  int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, &status);
  if (fd < 0) return std::nullopt;
  return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

AppendFile::~AppendFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool AppendFile::append(std::string_view bytes) { return write_all(descriptor_, bytes); }

}  // namespace shell::os
