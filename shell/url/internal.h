#pragma once
// Pieces shared by the URL parser's translation units.

#include <expected>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace shell::url_detail {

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
