#pragma once
// The hand-over message: "QSI1", then the argument count, each argument and the working
// directory as a 32-bit little-endian length and its bytes. Bounded, so a peer cannot make
// the first instance allocate without limit.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::single_instance {

inline constexpr std::size_t max_message = 1 << 20;
inline constexpr std::uint32_t max_arguments = 4096;

struct Launch {
  std::vector<std::string> arguments;
  std::string cwd;
};

std::string encode(const std::vector<std::string>& arguments, std::string_view cwd);
// Whole message or nothing.
std::optional<Launch> decode(std::string_view data);

// A launch made to fit one message: when the whole does not, the first argument (the program),
// then the first one that `preferred` picks, then the others in order while they fit; the
// arguments keep their order.
struct Fitted {
  std::string message;
  std::size_t left_out = 0;        // arguments
  std::size_t left_out_bytes = 0;  // their bytes
};
Fitted fit(const std::vector<std::string>& arguments, std::string_view cwd,
           const std::function<bool(std::string_view)>& preferred);

}  // namespace shell::single_instance
