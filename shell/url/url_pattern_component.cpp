#include "url_pattern_component.h"

#include <algorithm>
#include <array>

namespace shell::url_pattern {

namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

bool has_line_terminator(std::string_view text) {
  // LF, CR, and U+2028 / U+2029 (E2 80 A8 / E2 80 A9).
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return true;
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

std::expected<Component, UrlError> Component::compile(std::string_view input,
                                                      EncodingCallback encode,
                                                      const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  Component component;
  component.ignore_case_ = options.ignore_case;
  component.choose_shortcut(*parts);
  RegexpAndNames generated = generate_regexp_and_names(*parts, options);
  if (component.shortcut_ == Shortcut::none || component.compares_text_ignoring_case()) {
    auto regexp = EcmaRegexp::compile(generated.regexp, options.ignore_case);
    if (!regexp) return std::unexpected(regexp.error());
    component.regexp_ = std::move(*regexp);
  }
  component.pattern_string_ = generate_pattern_string(*parts, options);
  component.group_names_ = std::move(generated.names);
  component.has_regexp_groups_ =
      std::ranges::any_of(*parts, [](const Part& part) { return part.type == PartType::regexp; });
  return component;
}

void Component::choose_shortcut(const std::vector<Part>& parts) {
  const auto is_bare = [](const Part& part, PartType type) {
    return part.type == type && part.modifier == PartModifier::none && part.prefix.empty() &&
           part.suffix.empty();
  };
  if (parts.empty()) {
    shortcut_ = Shortcut::fixed_text;
  } else if (parts.size() == 1 && is_bare(parts[0], PartType::fixed_text)) {
    shortcut_ = Shortcut::fixed_text;
    fixed_text_ = parts[0].value;
  } else if (parts.size() == 1 && is_bare(parts[0], PartType::full_wildcard)) {
    shortcut_ = Shortcut::any_text;
  } else if (parts.size() == 2 && is_bare(parts[0], PartType::full_wildcard) &&
             is_bare(parts[1], PartType::fixed_text)) {
    shortcut_ = Shortcut::any_text_then_suffix;
    fixed_text_ = parts[1].value;
  }
  // Case folding is ASCII folding only when both sides are ASCII; other texts take the regexp.
  if (ignore_case_ && !is_ascii(fixed_text_)) shortcut_ = Shortcut::none;
}

bool Component::match(std::string_view input, GroupValues* groups) const {
  if (shortcut_ == Shortcut::none || (compares_text_ignoring_case() && !is_ascii(input))) {
    return match_by_regexp(input, groups);
  }
  std::string_view captured = input;
  switch (shortcut_) {
    case Shortcut::fixed_text:
      if (ignore_case_ ? !equal_ignoring_ascii_case(input, fixed_text_) : input != fixed_text_) {
        return false;
      }
      break;
    case Shortcut::any_text_then_suffix: {
      if (input.size() < fixed_text_.size()) return false;
      const std::string_view suffix = input.substr(input.size() - fixed_text_.size());
      if (ignore_case_ ? !equal_ignoring_ascii_case(suffix, fixed_text_) : suffix != fixed_text_) {
        return false;
      }
      captured = input.substr(0, input.size() - fixed_text_.size());
      [[fallthrough]];
    }
    case Shortcut::any_text:
      if (has_line_terminator(captured)) return false;
      break;
    case Shortcut::none:
      break;
  }
  if (groups != nullptr) {
    groups->assign(group_names_.size(), std::nullopt);
    if (!groups->empty()) (*groups)[0] = captured;
  }
  return true;
}

bool Component::match_by_regexp(std::string_view input, GroupValues* groups) const {
  if (groups == nullptr) return regexp_->match(input, {});
  groups->assign(group_names_.size(), std::nullopt);
  return regexp_->match(input, *groups);
}

bool matches_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> special_schemes = {"ftp",   "file", "http",
                                                                      "https", "ws",   "wss"};
  return std::ranges::any_of(special_schemes,
                             [&](std::string_view scheme) { return protocol.match(scheme); });
}

}  // namespace shell::url_pattern
