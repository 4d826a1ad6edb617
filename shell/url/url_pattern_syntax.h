#pragma once
// Pattern-string syntax of the URL Pattern standard: tokens, parts, and the texts generated from a
// part list (regular expression, group names, normalised pattern string).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url.h"

namespace shell::url_pattern {

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid_character,
};

// `index` and `value` are byte positions and bytes of the UTF-8 input.
struct Token {
  TokenType type = TokenType::invalid_character;
  std::size_t index = 0;
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

std::expected<std::vector<Token>, UrlError> tokenize(std::string_view input, TokenizePolicy policy);

// IdentifierStart / IdentifierPart of ECMAScript.
bool is_valid_name_code_point(char32_t code_point, bool first);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;

  friend bool operator==(const Part&, const Part&) = default;
};

// Delimiter and prefix code points are empty or one ASCII character.
struct Options {
  std::string_view delimiter;
  std::string_view prefix;
  bool ignore_case = false;
};

inline constexpr Options default_options{};
inline constexpr Options hostname_options{.delimiter = ".", .prefix = ""};
inline constexpr Options pathname_options{.delimiter = "/", .prefix = "/"};

// Validates and encodes a fixed-text piece of a pattern.
using EncodingCallback = std::expected<std::string, UrlError> (*)(std::string_view input);

std::expected<std::vector<Part>, UrlError> parse_pattern_string(std::string_view input,
                                                                const Options& options,
                                                                EncodingCallback encode);

inline constexpr std::string_view full_wildcard_regexp = ".*";
std::string segment_wildcard_regexp(const Options& options);

struct RegexpAndNames {
  std::string regexp;
  std::vector<std::string> names;
};
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

// Decodes the code point at `index`, advancing `index`; malformed UTF-8 reads as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& index);

}  // namespace shell::url_pattern
