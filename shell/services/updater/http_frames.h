#pragma once
// How the HTTP helper answers the updater on its standard output: a frame for each piece of
// the body as it arrives, then one frame with the status or one with the error. A frame is its
// kind (one byte), the length of the rest (4 bytes) and the rest; numbers are in this machine's
// byte order, as both ends are one build.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::updater {

enum class FrameKind : char {
  piece = 'P',   // the length the answer announced (8 bytes, all ones for none), then bytes
  status = 'S',  // the answer's status (8 bytes)
  error = 'E',   // why the request failed
};

// Longer than any piece libcurl hands over, and far more than an error's text.
constexpr std::size_t max_frame_bytes = 1 << 20;

struct Frame {
  FrameKind kind;
  std::string rest;
};

std::string encode_number(std::uint64_t value);
// Nothing unless `bytes` starts with 8 bytes.
std::optional<std::uint64_t> decode_number(std::string_view bytes);

// Writes one frame of `head` and `tail`, retrying interrupted writes; false when a write fails.
bool write_frame(int fd, FrameKind kind, std::string_view head, std::string_view tail);

// The next frame; nothing at the end of the stream, or for a frame that is cut off, too long or
// of no known kind.
std::optional<Frame> read_frame(int fd);

}  // namespace shell::updater
