#include "shell/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::expected<std::uint64_t, SemVerError> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s))
    return std::unexpected(SemVerError{"invalid " + std::string(what) + " number"});
  if (s.size() > 1 && s[0] == '0') {
    return std::unexpected(SemVerError{"leading zero in " + std::string(what) + " number"});
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::unexpected(SemVerError{std::string(what) + " number out of range"});
  }
  return value;
}

std::expected<void, SemVerError> check_identifiers(std::string_view part, bool pre_release) {
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  for (const auto id : split_dots(part)) {
    if (id.empty())
      return std::unexpected(SemVerError{"empty " + std::string(what) + " identifier"});
    if (!std::ranges::all_of(id, is_identifier_char)) {
      return std::unexpected(SemVerError{"invalid character in " + std::string(what)});
    }
    if (pre_release && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return std::unexpected(SemVerError{"leading zero in numeric pre-release identifier"});
    }
  }
  return {};
}

// Digits-only texts by value, without limits on their length.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const auto va = strip(a);
  const auto vb = strip(b);
  if (va.size() != vb.size()) return va.size() <=> vb.size();
  return va.compare(vb) <=> 0;
}

// One identifier of either part. Pre-release numbers carry no leading zeros, so the
// leading-zero tie-break only ever decides between build identifiers.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    if (const auto by_value = compare_numeric(a, b); by_value != 0) return by_value;
    return a.size() <=> b.size();
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
  const auto ia = split_dots(a);
  const auto ib = split_dots(b);
  const auto shared = std::min(ia.size(), ib.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const auto c = compare_identifier(ia[i], ib[i]); c != 0) return c;
  }
  return ia.size() <=> ib.size();
}

}  // namespace

std::expected<SemVer, SemVerError> SemVer::parse(std::string_view text) {
  SemVer v;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    if (auto ok = check_identifiers(v.build, false); !ok) return std::unexpected(ok.error());
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    if (auto ok = check_identifiers(v.pre, true); !ok) return std::unexpected(ok.error());
    text = text.substr(0, dash);
  }
  const auto numbers = split_dots(text);
  if (numbers.size() != 3) {
    return std::unexpected(SemVerError{"expected major.minor.patch"});
  }
  auto major = parse_number(numbers[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(numbers[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(numbers[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  auto text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre.empty()) {
    if (const auto c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
  }
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace shell
