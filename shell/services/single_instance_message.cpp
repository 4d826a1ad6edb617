#include "single_instance_message.h"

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

Fitted fit(const std::vector<std::string>& arguments, std::string_view cwd,
           const std::function<bool(std::string_view)>& preferred) {
  constexpr std::size_t framing = 4;  // each length
  std::size_t budget = max_message - magic.size() - framing;
  if (cwd.size() + framing > budget) cwd = {};  // no real folder is that long
  budget -= cwd.size() + framing;
  std::uint32_t count_budget = max_arguments;

  std::vector<bool> kept(arguments.size(), false);
  auto keep = [&](std::size_t i) {
    const std::size_t cost = arguments[i].size() + framing;
    if (kept[i] || count_budget == 0 || cost > budget) return;
    kept[i] = true;
    budget -= cost;
    --count_budget;
  };
  if (!arguments.empty()) keep(0);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (preferred(arguments[i])) {
      keep(i);
      break;
    }
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) keep(i);

  Fitted fitted;
  std::vector<std::string> carried;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (kept[i]) {
      carried.push_back(arguments[i]);
    } else {
      ++fitted.left_out;
      fitted.left_out_bytes += arguments[i].size();
    }
  }
  fitted.message = encode(carried, cwd);
  return fitted;
}

}  // namespace shell::single_instance
