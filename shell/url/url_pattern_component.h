#pragma once
// One compiled component of a URL pattern: its normalised pattern string, group names and
// matcher. Common shapes ("*", a fixed text, "*" before a fixed suffix) are matched directly and
// need no regular expression object; everything else goes through the regular expression.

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

  // The answer of the standard's regular expression for the component; fills `groups` when
  // given.
  bool match(std::string_view input, GroupValues* groups = nullptr) const;

 private:
  enum class Shortcut { none, any_text, fixed_text, any_text_then_suffix };

  Component() = default;

  void choose_shortcut(const std::vector<Part>& parts);
  // Folding is ASCII folding only for ASCII input: other input goes to the regular expression.
  bool compares_text_ignoring_case() const {
    return ignore_case_ && shortcut_ != Shortcut::none && shortcut_ != Shortcut::any_text;
  }
  bool match_by_regexp(std::string_view input, GroupValues* groups) const;

  std::optional<EcmaRegexp> regexp_;  // absent when a shortcut answers every input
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
