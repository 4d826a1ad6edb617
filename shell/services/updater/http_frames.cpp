#include "http_frames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/os.h"

namespace shell::updater {
namespace {

// Reads exactly `size` bytes; false at the end of the stream or on an error.
bool read_exact(int fd, char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string encode_number(std::uint64_t value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::optional<std::uint64_t> decode_number(std::string_view bytes) {
  std::uint64_t value = 0;
  if (bytes.size() < sizeof value) return std::nullopt;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

bool write_frame(int fd, FrameKind kind, std::string_view head, std::string_view tail) {
  const auto length = static_cast<std::uint32_t>(head.size() + tail.size());
  char header[1 + sizeof length];
  header[0] = static_cast<char>(kind);
  std::memcpy(header + 1, &length, sizeof length);
  return os::write_all(fd, std::string_view(header, sizeof header)) && os::write_all(fd, head) &&
         os::write_all(fd, tail);
}

std::optional<Frame> read_frame(int fd) {
  std::uint32_t length = 0;
  char header[1 + sizeof length];
  if (!read_exact(fd, header, sizeof header)) return std::nullopt;
  std::memcpy(&length, header + 1, sizeof length);
  const auto kind = static_cast<FrameKind>(header[0]);
  if (kind != FrameKind::piece && kind != FrameKind::status && kind != FrameKind::error) {
    return std::nullopt;
  }
  if (length > max_frame_bytes) return std::nullopt;
  Frame frame{kind, std::string(length, '\0')};
  if (!read_exact(fd, frame.rest.data(), length)) return std::nullopt;
  return frame;
}

}  // namespace shell::updater
