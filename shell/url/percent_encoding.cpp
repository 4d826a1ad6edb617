// Percent-encode sets, percent-encoding and decoding, and UTF-8 repair of outside text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal.h"
#include "shell/url.h"

namespace shell {
namespace {

constexpr std::size_t kSetCount = 8;
static_assert(static_cast<std::size_t>(PercentEncodeSet::c0_control) == 0 &&
                  static_cast<std::size_t>(PercentEncodeSet::fragment) == 1 &&
                  static_cast<std::size_t>(PercentEncodeSet::query) == 2 &&
                  static_cast<std::size_t>(PercentEncodeSet::special_query) == 3 &&
                  static_cast<std::size_t>(PercentEncodeSet::path) == 4 &&
                  static_cast<std::size_t>(PercentEncodeSet::userinfo) == 5 &&
                  static_cast<std::size_t>(PercentEncodeSet::component) == 6 &&
                  static_cast<std::size_t>(PercentEncodeSet::form_urlencoded) == 7,
              "kSetAdditions is indexed by PercentEncodeSet");

// Printable ASCII that each set adds to the C0 controls and everything above U+007E.
constexpr std::array<std::string_view, kSetCount> kSetAdditions = {
    "",                                 // c0_control
    " \"<>`",                           // fragment
    " \"#<>",                           // query
    " \"#<>'",                          // special_query
    " \"#<>?^`{}",                      // path
    " \"#<>?^`{}/:;=@[\\]|",            // userinfo
    " \"#<>?^`{}/:;=@[\\]|$%&+,",       // component
    " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~",  // form_urlencoded
};

// Bit i of an entry is set when the byte belongs to set i.
constexpr std::array<std::uint8_t, 256> kSetMembership = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    if (byte < 0x20 || byte > 0x7E) table[byte] = 0xFF;
  }
  for (std::size_t set = 0; set < kSetCount; ++set) {
    for (const char c : kSetAdditions[set]) {
      table[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(1U << set);
    }
  }
  return table;
}();

constexpr char kUpperHex[] = "0123456789ABCDEF";

struct Utf8Sequence {
  std::size_t length;  // bytes taken; for an invalid sequence, its maximal subpart
  bool valid;
};

// One step of the Encoding Standard's UTF-8 decoder.
Utf8Sequence next_utf8_sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t seen = 1; seen <= needed; ++seen) {
    if (at + seen >= text.size()) return {seen, false};
    const auto byte = static_cast<unsigned char>(text[at + seen]);
    if (byte < lower || byte > upper) return {seen, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {needed + 1, true};
}

}  // namespace

namespace url_detail {

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  return (kSetMembership[byte] >> static_cast<unsigned>(set)) & 1U;
}

void append_percent_encoded(std::string& out, unsigned char byte, PercentEncodeSet set) {
  if (!in_percent_encode_set(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  const char encoded[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
  out.append(encoded, 3);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Sequence sequence = next_utf8_sequence(text, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Sequence sequence = next_utf8_sequence(text, at);
    if (sequence.valid) {
      out.append(text.substr(at, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += sequence.length;
  }
  return out;
}

}  // namespace url_detail

std::string percent_encode(std::string_view input, PercentEncodeSet set) {
  std::string repaired;
  if (!url_detail::is_valid_utf8(input)) {
    repaired = url_detail::replace_invalid_utf8(input);
    input = repaired;
  }
  std::string out;
  out.reserve(input.size());
  for (const char c : input)
    url_detail::append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && url_detail::hex_digit_value(input[i + 1]) >= 0 &&
        url_detail::hex_digit_value(input[i + 2]) >= 0) {
      out += static_cast<char>(url_detail::hex_digit_value(input[i + 1]) * 16 +
                               url_detail::hex_digit_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace shell
