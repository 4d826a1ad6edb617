// Host parsing: domains (UTS 46 through ICU), IPv4 with the number parser, IPv6, opaque hosts.

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal.h"
#include "shell/url.h"

namespace shell {
namespace {

using url_detail::append_percent_encoded;
using url_detail::failure;
using url_detail::hex_digit_value;
using url_detail::is_ascii_digit;

constexpr int kEof = -1;

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv6 ---

using Ipv6Address = std::array<std::uint16_t, 8>;

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }

  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    constexpr char kLowerHex[] = "0123456789abcdef";
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xFU;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out += kLowerHex[digit];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::expected<std::string, UrlError> parse_ipv6(std::string_view input) {
  constexpr std::string_view kInvalid = "invalid IPv6 address";
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) {
    return i < input.size() ? static_cast<int>(static_cast<unsigned char>(input[i])) : kEof;
  };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return failure(kInvalid);
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != kEof) {
    if (piece_index == 8) return failure(kInvalid);
    if (at(pointer) == ':') {
      if (compress) return failure(kInvalid);
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_digit_value(at(pointer)) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return failure(kInvalid);
      pointer -= length;
      if (piece_index > 6) return failure(kInvalid);
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) != '.' || numbers_seen >= 4) return failure(kInvalid);
          ++pointer;
        }
        if (!is_ascii_digit(at(pointer))) return failure(kInvalid);
        while (is_ascii_digit(at(pointer))) {
          const auto number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return failure(kInvalid);
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return failure(kInvalid);
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure(kInvalid);
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == kEof) return failure(kInvalid);
    } else if (at(pointer) != kEof) {
      return failure(kInvalid);
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return failure(kInvalid);
  }
  return serialize_ipv6(address);
}

// --- IPv4 ---

// Numbers above 2^32 saturate here: they fail the range checks all the same, and saturating
// keeps arbitrarily long digit strings from overflowing.
constexpr std::uint64_t kIpv4NumberCeiling = std::uint64_t{1} << 33;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    const int digit = hex_digit_value(static_cast<unsigned char>(c));
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(digit), kIpv4NumberCeiling);
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  if (input.ends_with('.')) input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty() &&
      std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view input) {
  constexpr std::string_view kInvalid = "invalid IPv4 address";
  // One part more than allowed is kept so that a trailing empty part can still be dropped.
  std::array<std::string_view, 5> parts;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    if (count == parts.size()) return failure(kInvalid);
    const std::size_t dot = input.find('.', start);
    parts[count++] = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return failure(kInvalid);

  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return failure(kInvalid);
    numbers[i] = *number;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return failure(kInvalid);
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return failure(kInvalid);

  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// --- opaque hosts and domains ---

std::expected<std::string, UrlError> parse_opaque_host(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_forbidden_host_code_point(byte)) return failure("invalid host");
    append_percent_encoded(out, byte, PercentEncodeSet::c0_control);
  }
  return out;
}

// The URL Standard's UTS 46 options. Hyphen and DNS length checks are off, so ICU's reports of
// those errors are ignored below.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::expected<std::string, UrlError> unicode_to_ascii(std::string_view domain) {
  constexpr std::string_view kInvalid = "invalid domain";
  const UIDNA* idna = uts46();
  if (idna == nullptr) return failure("IDNA is unavailable");
  if (domain.size() > INT32_MAX / 8) return failure(kInvalid);

  std::string out(domain.size() * 2 + 32, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return failure(kInvalid);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return failure(kInvalid);
}

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (std::all_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII input is lower-cased whatever UTS 46 thinks of its Punycode labels.
    result.resize(domain.size());
    std::transform(domain.begin(), domain.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  } else {
    auto converted = unicode_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  if (result.empty()) return failure("empty host");
  if (std::any_of(result.begin(), result.end(), [](char c) {
        return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
      })) {
    return failure("invalid domain");
  }
  return result;
}

namespace url_detail {

std::expected<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return failure("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);

  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  if (!is_valid_utf8(domain)) {
    decoded = replace_invalid_utf8(domain);
    domain = decoded;
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace url_detail
}  // namespace shell
