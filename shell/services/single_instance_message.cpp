#include "single_instance_message.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace shell::single_instance {

namespace {

constexpr std::string_view magic = "QSI1";

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool get_u32(std::string_view& in, std::uint32_t& value) {
  if (in.size() < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  }
  in.remove_prefix(4);
  return true;
}

bool get_text(std::string_view& in, std::string& text) {
  std::uint32_t length = 0;
  if (!get_u32(in, length) || length > in.size()) return false;
  text.assign(in.substr(0, length));
  in.remove_prefix(length);
  return true;
}

}  // namespace

std::string encode(const std::vector<std::string>& arguments, std::string_view cwd) {
  std::string out(magic);
  put_u32(out, static_cast<std::uint32_t>(arguments.size()));
  for (const auto& argument : arguments) {
    put_u32(out, static_cast<std::uint32_t>(argument.size()));
    out += argument;
  }
  put_u32(out, static_cast<std::uint32_t>(cwd.size()));
  out += cwd;
  return out;
}

std::optional<Launch> decode(std::string_view data) {
  if (!data.starts_with(magic)) return std::nullopt;
  data.remove_prefix(magic.size());
  std::uint32_t count = 0;
  if (!get_u32(data, count) || count > max_arguments) return std::nullopt;
  Launch launch;
  launch.arguments.resize(count);
  for (auto& argument : launch.arguments) {
    if (!get_text(data, argument)) return std::nullopt;
  }
  if (!get_text(data, launch.cwd) || !data.empty()) return std::nullopt;
  return launch;
}

std::optional<Launch> read_message(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > max_message) return std::nullopt;
  }
  return decode(data);
}

}  // namespace shell::single_instance
