#pragma once
// Semantic versions (SemVer 2.0.0) with a total order in which build metadata breaks the last tie.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace shell {

struct SemVerError {
  std::string message;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated pre-release identifiers; empty when there are none
  std::string build;  // dot-separated build-metadata identifiers; empty when there are none

  // Strict SemVer 2.0.0 text: no leading 'v', no surrounding blanks, no leading zeros in numbers.
  static std::expected<SemVer, SemVerError> parse(std::string_view text);

  // "major.minor.patch[-pre][+build]"
  std::string to_string() const;

  // Precedence of SemVer 2.0.0, then build metadata: digits-only identifiers by value (at equal
  // value the one with more leading zeros is greater), digits-only below any other, others in
  // ASCII order, more identifiers greater; an absent build part is below a present one.
  // Two versions compare equal only when every field is equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

}  // namespace shell
