#pragma once
// ECMAScript regular expressions (flag "v", optionally "i") run on ICU's regex engine.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace shell::url_pattern {

class EcmaRegexp {
 public:
  // Rewrites the pattern into ICU syntax with the same meaning; fails when it is not a valid
  // ECMAScript pattern in Unicode sets mode.
  static std::expected<EcmaRegexp, UrlError> compile(std::string_view source, bool ignore_case);

  EcmaRegexp(EcmaRegexp&&) noexcept;
  EcmaRegexp& operator=(EcmaRegexp&&) noexcept;
  ~EcmaRegexp();

  // Matches the whole of `input` (UTF-8). On a match, fills `groups[i]` with capture group i + 1
  // (nullopt for a group that took no part); the views point into `input`. Safe to call from
  // several threads at once.
  bool match(std::string_view input, std::span<std::optional<std::string_view>> groups) const;

 private:
  struct Impl;
  explicit EcmaRegexp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell::url_pattern
