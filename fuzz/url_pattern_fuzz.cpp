// The URL Pattern compiler and matcher. Input: "pattern\0input[\0base[\0i]]": the constructor
// string, a URL to match, the pattern's base URL, and any fourth field for ignoreCase.
//
// Properties: test() agrees with exec(); the matcher's fast path for a parsed URL agrees with
// the standard's test(); each component's canonicalisation of the text as an init member never
// crashes. (The normalised component strings are not a fixed point in the standard: an init
// member loses a leading '#' or '?', and a special scheme's default port is dropped.)
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "shell/url_pattern.h"

using namespace quillory::fuzz;

namespace {

void compile_as_each_component(std::string_view text, shell::UrlPatternOptions options) {
  using Member = std::optional<std::string> shell::UrlPatternInit::*;
  static constexpr std::array<Member, 8> members = {
      &shell::UrlPatternInit::protocol, &shell::UrlPatternInit::username,
      &shell::UrlPatternInit::password, &shell::UrlPatternInit::hostname,
      &shell::UrlPatternInit::port,     &shell::UrlPatternInit::pathname,
      &shell::UrlPatternInit::search,   &shell::UrlPatternInit::hash};
  for (auto member : members) {
    shell::UrlPatternInit init;
    init.*member = std::string(text);
    (void)shell::UrlPattern::create(init, options);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fields(as_text(data, size));
  // ICU's backtracking takes time exponential in the number of consecutive wildcard groups
  // ("(.*)" twenty times against "ftp": seconds). The program compiles only its own fixed
  // patterns, so inputs beyond a dozen groups are left out rather than reported as hangs.
  if (std::ranges::count_if(parts[0], [](char c) { return c == '*' || c == '(' || c == ':'; }) >
      12) {
    return 0;
  }
  shell::UrlPatternOptions options{.ignore_case = parts.size() > 3};
  std::optional<std::string_view> base;
  if (parts.size() > 2) base = parts[2];
  compile_as_each_component(parts[0], options);

  auto pattern = shell::UrlPattern::create(parts[0], base, options);
  if (!pattern) return 0;
  if (parts.size() < 2) return 0;

  shell::UrlPatternInput input{.url = std::string(parts[1])};
  auto tested = pattern->test(input);
  auto executed = pattern->exec(input);
  if (tested.has_value() != executed.has_value()) {
    broken("test() and exec() fail alike", parts[0], parts[1]);
  }
  if (tested && *tested != executed->has_value()) {
    broken("test() is true exactly when exec() matches", parts[0], parts[1]);
  }
  if (auto url = shell::Url::parse(parts[1]); url && tested) {
    if (pattern->test(*url) != *tested) {
      broken("the fast path for a parsed URL agrees with test()", parts[0], parts[1]);
    }
  }
  return 0;
}
