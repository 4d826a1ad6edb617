#include "url_pattern_syntax.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace shell::url_pattern {

char32_t next_code_point(std::string_view text, std::size_t& index) {
  UChar32 c = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(index);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  U8_NEXT(text.data(), i, length, c);
#pragma GCC diagnostic pop
  index = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_valid_name_code_point(char32_t code_point, bool first) {
  const auto c = static_cast<UChar32>(code_point);
  if (first) return c == '$' || c == '_' || u_hasBinaryProperty(c, UCHAR_ID_START);
  return c == '$' || c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

namespace {

bool is_ascii(char32_t c) { return c <= 0x7F; }

// The tokenizer of the standard, with byte positions in place of code point positions.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, UrlError> run() {
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == '*') {
        add_token_with_default_position_and_length(TokenType::asterisk);
      } else if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_position_and_length(TokenType::other_modifier);
      } else if (code_point_ == '\\') {
        if (next_index_ == input_.size()) {
          if (!process_tokenizing_error(next_index_, index_)) return fail("trailing backslash");
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::escaped_character, next_index_, escaped_index);
      } else if (code_point_ == '{') {
        add_token_with_default_position_and_length(TokenType::open);
      } else if (code_point_ == '}') {
        add_token_with_default_position_and_length(TokenType::close);
      } else if (code_point_ == ':') {
        if (!tokenize_name()) return fail("missing group name");
      } else if (code_point_ == '(') {
        if (!tokenize_regexp()) return fail("invalid regular expression group");
      } else {
        add_token_with_default_position_and_length(TokenType::character);
      }
    }
    add_token_with_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  static std::unexpected<UrlError> fail(std::string_view what) {
    return std::unexpected(UrlError{"invalid pattern: " + std::string(what)});
  }

  void get_next_code_point() { code_point_ = next_code_point(input_, next_index_); }

  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // False when the policy is strict: the caller reports the error.
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict) return false;
    add_token_with_default_length(TokenType::invalid_character, next_position, value_position);
    return true;
  }

  bool tokenize_name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) return process_tokenizing_error(name_start, index_);
    add_token_with_default_length(TokenType::name, name_position, name_start);
    return true;
  }

  bool tokenize_regexp() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (!is_ascii(code_point_) || (regexp_position == regexp_start && code_point_ == '?')) {
        error = true;
        break;
      }
      if (code_point_ == '\\') {
        if (next_index_ == input_.size()) {
          error = true;
          break;
        }
        get_next_code_point();
        if (!is_ascii(code_point_)) {
          error = true;
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (next_index_ == input_.size()) {
          error = true;
          break;
        }
        // Only non-capturing or lookaround groups may nest: "(" must be followed by "?".
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != '?') {
          error = true;
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (error || depth != 0 || regexp_position - regexp_start - 1 == 0) {
      return process_tokenizing_error(regexp_start, index_);
    }
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

Part fixed_text_part(std::string value, PartModifier modifier) {
  Part part;
  part.value = std::move(value);
  part.modifier = modifier;
  return part;
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, EncodingCallback encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, UrlError> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::string prefix = char_token != nullptr ? char_token->value : std::string();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return fail(added);
        const Token* modifier_token = try_consume_modifier();
        if (auto added = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !added) {
          return fail(added);
        }
        continue;
      }
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_character);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::open) != nullptr) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (try_consume(TokenType::close) == nullptr) return syntax_error("missing \"}\"");
        const Token* modifier_token = try_consume_modifier();
        if (auto added =
                add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !added) {
          return fail(added);
        }
        continue;
      }
      if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return fail(added);
      if (try_consume(TokenType::end) == nullptr) return syntax_error("unexpected token");
    }
    return std::move(parts_);
  }

 private:
  using Status = std::expected<void, UrlError>;

  static std::unexpected<UrlError> fail(const Status& status) {
    return std::unexpected(status.error());
  }
  static std::unexpected<UrlError> syntax_error(std::string_view what) {
    return std::unexpected(UrlError{"invalid pattern: " + std::string(what)});
  }

  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::other_modifier)) return token;
    return try_consume(TokenType::asterisk);
  }

  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_character);
      if (token == nullptr) return result;
      result += token->value;
    }
  }

  Status maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return std::unexpected(encoded.error());
    pending_fixed_value_.clear();
    parts_.push_back(fixed_text_part(std::move(*encoded), PartModifier::none));
    return {};
  }

  Status add_part(const std::string& prefix, const Token* name_token,
                  const Token* regexp_or_wildcard_token, const std::string& suffix,
                  const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") {
        modifier = PartModifier::optional;
      } else if (modifier_token->value == "*") {
        modifier = PartModifier::zero_or_more;
      } else {
        modifier = PartModifier::one_or_more;
      }
    }
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::none) {
      // "{foo}": plain text that joins the text around it.
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // "{foo}?": text with a modifier stands alone.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back(fixed_text_part(std::move(*encoded), modifier));
      return {};
    }
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
      regexp_value = full_wildcard_regexp;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    // A regexp group equal to a wildcard's expression is that wildcard.
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& part : parts_) {
      if (part.name == name) return std::unexpected(UrlError{"duplicate group name: " + name});
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    parts_.push_back(Part{.type = type,
                          .value = std::move(regexp_value),
                          .modifier = modifier,
                          .name = std::move(name),
                          .prefix = std::move(*encoded_prefix),
                          .suffix = std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const Options& options_;
  EncodingCallback encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

std::string_view modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_name_code_point(std::string_view text) {
  if (text.empty()) return false;
  std::size_t index = 0;
  return is_valid_name_code_point(next_code_point(text, index), false);
}

std::string escape(std::string_view input, std::string_view special) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

}  // namespace

std::expected<std::vector<Token>, UrlError> tokenize(std::string_view input,
                                                     TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

std::expected<std::vector<Part>, UrlError> parse_pattern_string(std::string_view input,
                                                                const Options& options,
                                                                EncodingCallback encode) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string escape_regexp_string(std::string_view input) {
  return escape(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) { return escape(input, "+*?:{}()\\"); }

RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts, const Options& options) {
  RegexpAndNames result{.regexp = "^", .names = {}};
  std::string& out = result.regexp;
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        out += escape_regexp_string(part.value);
      } else {
        out += "(?:" + escape_regexp_string(part.value) + ")";
        out += modifier;
      }
      continue;
    }
    result.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = full_wildcard_regexp;
    }
    const bool repeats =
        part.modifier == PartModifier::zero_or_more || part.modifier == PartModifier::one_or_more;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeats) {
        out += "(" + regexp_value + ")";
        out += modifier;
      } else {
        out += "((?:" + regexp_value + ")";
        out += modifier;
        out += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (!repeats) {
      out += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      out += modifier;
      continue;
    }
    // The prefix and suffix separate repetitions but do not lead or trail them.
    out += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
           "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) out += "?";
  }
  out += "$";
  return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier_text(part.modifier);
      }
      continue;
    }
    const bool custom_name = !is_ascii_digit(part.name.front());
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      // Keep a following name character from reading as part of this group's name.
      if (next->type == PartType::fixed_text) {
        needs_grouping = starts_with_name_code_point(next->value);
      } else {
        needs_grouping = is_ascii_digit(next->name.front());
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::fixed_text && !options.prefix.empty() &&
        previous->value.ends_with(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::fixed_text ||
           previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(full_wildcard_regexp) + ")";
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        starts_with_name_code_point(part.suffix)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace shell::url_pattern
