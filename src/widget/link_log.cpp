#include "link_log.h"

#include <chrono>

#include "shell/os.h"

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
  // Whatever sits there that is not a regular file (a FIFO would block the open) drops the line.
  auto file = shell::os::AppendFile::open(*dir / "links.log");
  if (!file) return;
  // Read after the open, as a line is stamped when it is written.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // One write per line keeps concurrent writers' lines whole; a failed one drops the rest.
  (void)file->append(link_log_line(std::chrono::floor<std::chrono::seconds>(now).count(), text));
}

}  // namespace quillory
