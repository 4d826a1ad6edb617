#pragma once
// One compiled component of a URL pattern: its normalised pattern string, group names and
// matcher. Common shapes ("*", a fixed text, "*" before a fixed suffix) are matched directly;
// everything else goes through the regular expression.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url_pattern_regexp.h"
#include "url_pattern_syntax.h"

namespace shell::url_pattern {

// One entry per group name; the views point into the matched input.
using GroupValues = std::vector<std::optional<std::string_view>>;

class Component {
 public:
  static std::expected<Component, UrlError> compile(std::string_view input, EncodingCallback encode,
                                                    const Options& options);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::vector<std::string>& group_names() const { return group_names_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // True for "*": every input without a line terminator matches.
  bool matches_any_line() const { return shortcut_ == Shortcut::any_text; }

  // The standard's match of the component's regular expression; fills `groups` when given.
  bool match(std::string_view input, GroupValues* groups = nullptr) const;
  // The same answer through the regular expression alone.
  bool match_by_regexp(std::string_view input, GroupValues* groups = nullptr) const;

 private:
  enum class Shortcut { none, any_text, fixed_text, any_text_then_suffix };

  Component(EcmaRegexp regexp, std::string pattern_string, std::vector<std::string> group_names,
            bool has_regexp_groups)
      : regexp_(std::move(regexp)),
        pattern_string_(std::move(pattern_string)),
        group_names_(std::move(group_names)),
        has_regexp_groups_(has_regexp_groups) {}

  void choose_shortcut(const std::vector<Part>& parts);

  EcmaRegexp regexp_;
  std::string pattern_string_;
  std::vector<std::string> group_names_;
  bool has_regexp_groups_ = false;
  bool ignore_case_ = false;
  Shortcut shortcut_ = Shortcut::none;
  std::string fixed_text_;  // the whole text, or the suffix after "*"
};

// "protocol component matches a special scheme".
bool matches_special_scheme(const Component& protocol);

bool has_line_terminator(std::string_view text);

}  // namespace shell::url_pattern
