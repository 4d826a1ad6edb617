#pragma once
// WHATWG URL Pattern Standard: constructor-string parsing, compilation and matching.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace shell {

struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// Input of test/exec: a URL text with an optional base, or an init record.
struct UrlPatternInput {
  std::optional<std::string> url;
  std::optional<std::string> base_url;
  std::optional<UrlPatternInit> init;
};

// Immutable once created; copies share the compiled components, and the const members may be
// called from several threads at once.
class UrlPattern {
 public:
  // "parse a constructor string" into an init record (no base applied yet).
  static std::expected<UrlPatternInit, UrlError> parse_constructor_string(std::string_view input);

  static std::expected<UrlPattern, UrlError> create(std::string_view input,
                                                    std::optional<std::string_view> base_url = {},
                                                    UrlPatternOptions options = {});
  static std::expected<UrlPattern, UrlError> create(const UrlPatternInit& init,
                                                    UrlPatternOptions options = {});

  // Matching a parsed URL: the hot path of the permission check.
  bool test(const Url& url) const;
  // The standard's test()/exec(); errors (a throwing input) are reported as UrlError. An input
  // with neither `url` nor `init` is the empty init record; with both, it is an error.
  std::expected<bool, UrlError> test(const UrlPatternInput& input) const;
  std::expected<std::optional<UrlPatternResult>, UrlError> exec(const UrlPatternInput& input) const;

  // Normalised pattern strings of the components.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  struct Compiled;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace shell
