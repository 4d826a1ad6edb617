#pragma once
// Pieces shared by the URL parser's translation units.

#include <expected>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace shell::url_detail {

inline std::unexpected<UrlError> failure(std::string_view message) {
  return std::unexpected(UrlError{std::string(message)});
}

inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// The value of an ASCII hex digit, or -1.
inline int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends `byte` (one byte of valid UTF-8) to `out`, percent-encoded when the set holds it.
void append_percent_encoded(std::string& out, unsigned char byte, PercentEncodeSet set);

bool is_valid_utf8(std::string_view text);

// UTF-8 decode as the Encoding Standard does: every maximal ill-formed subsequence becomes
// U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// The host parser; returns the serialised host. `is_opaque` is set for non-special URLs.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool is_opaque);

}  // namespace shell::url_detail
