#include "link_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quillory {

std::string link_log_line(std::int64_t seconds, std::string_view text) {
  std::string line = std::to_string(seconds < 0 ? 0 : seconds);
  line += ' ';
  line += text;
  line += '\n';
  return line;
}

void append_link_log(const shell::App& app, std::string_view text) {
  auto dir = app.app_log_dir();
  if (!dir) return;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  auto path = *dir / "links.log";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // Read after the open, as a line is stamped when it is written.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto line = link_log_line(std::chrono::floor<std::chrono::seconds>(now).count(), text);
  // One write per line keeps concurrent writers' lines whole.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace quillory
