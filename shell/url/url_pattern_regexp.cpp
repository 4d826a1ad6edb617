#include "url_pattern_regexp.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "url_pattern_syntax.h"

namespace shell::url_pattern {

namespace {

// ICU sets for ECMAScript's character classes and line terminators.
constexpr std::string_view any_character = "[\\x{0}-\\x{10FFFF}]";
constexpr std::string_view no_character = "[^\\x{0}-\\x{10FFFF}]";
constexpr std::string_view line_terminator = "[\\x{A}\\x{D}\\x{2028}\\x{2029}]";
constexpr std::string_view not_line_terminator = "[^\\x{A}\\x{D}\\x{2028}\\x{2029}]";
constexpr std::string_view word_character = "[0-9A-Z_a-z]";
constexpr std::string_view white_space =
    "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}";

constexpr std::u32string_view syntax_characters = U"^$\\.*+?()[]{}|";
constexpr std::u32string_view class_set_syntax_characters = U"()[]{}/-\\|";
constexpr std::u32string_view class_set_reserved_punctuators = U"&-!#%,:;<=>@`~";
constexpr std::u32string_view class_set_reserved_double_punctuators = U"&!#$%*+,.:;<=>?@^`~";

bool contains(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}
bool is_decimal_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A code point written so that ICU reads it as that literal code point, in or outside a set.
std::string literal(char32_t c) {
  if ((c >= '0' && c <= '9') || is_ascii_letter(c)) return std::string(1, static_cast<char>(c));
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
  return buffer;
}

std::string class_escape_set(char32_t letter) {
  switch (letter) {
    case 'd':
      return "[0-9]";
    case 'D':
      return "[^0-9]";
    case 'w':
      return std::string(word_character);
    case 'W':
      return "[^0-9A-Z_a-z]";
    case 's':
      return "[" + std::string(white_space) + "]";
    default:  // 'S'
      return "[^" + std::string(white_space) + "]";
  }
}

struct TranslatedRegexp {
  std::string pattern;                  // ICU syntax
  std::vector<bool> optional_captures;  // by group number: at most one iteration
};

// One operand inside a class: a single code point, a range, or a whole set.
struct ClassOperand {
  std::string text;
  bool single_character = false;
  bool range = false;

  std::string as_set() const { return single_character ? "[" + text + "]" : text; }
};

// Parses an ECMAScript Pattern (Unicode sets mode, Annex B excluded) and writes the ICU pattern.
class Translator {
 public:
  explicit Translator(std::string_view source) {
    for (std::size_t index = 0; index < source.size();) {
      source_ += next_code_point(source, index);
    }
  }

  std::expected<TranslatedRegexp, UrlError> run() {
    if (collect_groups() && disjunction() && (at_end() || fail("unmatched \")\""))) {
      translated_.pattern = std::move(out_);
      return std::move(translated_);
    }
    return std::unexpected(UrlError{"invalid regular expression: " + error_});
  }

 private:
  bool fail(std::string_view what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  // `fail` for the parsers that return an optional.
  std::nullopt_t reject(std::string_view what) {
    fail(what);
    return std::nullopt;
  }

  bool at_end() const { return position_ >= source_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return position_ + ahead < source_.size() ? source_[position_ + ahead] : 0;
  }
  bool peek_is(std::u32string_view text) const {
    return source_.compare(position_, text.size(), text) == 0;
  }

  // Numbers the capture groups and records their names, so that back references may point
  // forward.
  bool collect_groups() {
    std::size_t class_depth = 0;
    for (; position_ < source_.size(); ++position_) {
      const char32_t c = source_[position_];
      if (c == '\\') {
        ++position_;
      } else if (c == '[') {
        ++class_depth;
      } else if (c == ']' && class_depth > 0) {
        --class_depth;
      } else if (c == '(' && class_depth == 0) {
        if (peek(1) != '?') {
          group_names_.emplace_back();
        } else if (peek(2) == '<' && peek(3) != '=' && peek(3) != '!') {
          position_ += 3;
          auto name = group_name();
          if (!name) return false;
          for (const auto& existing : group_names_) {
            if (existing == *name) return fail("duplicate group name");
          }
          group_names_.push_back(std::move(*name));
          --position_;
        }
      }
    }
    position_ = 0;
    return true;
  }

  // RegExpIdentifierName and the closing ">", the position just after "<".
  std::optional<std::u32string> group_name() {
    std::u32string name;
    while (!at_end() && peek() != '>') {
      char32_t c = source_[position_++];
      if (c == '\\') {
        auto escaped = unicode_escape();
        if (!escaped) return std::nullopt;
        c = *escaped;
      }
      if (!is_valid_name_code_point(c, name.empty())) return reject("invalid group name");
      name += c;
    }
    if (at_end() || name.empty()) return reject("invalid group name");
    ++position_;  // ">"
    return name;
  }

  bool disjunction() {
    if (!alternative()) return false;
    while (peek() == '|') {
      ++position_;
      out_ += '|';
      if (!alternative()) return false;
    }
    return true;
  }

  bool alternative() {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (!term()) return false;
    }
    return true;
  }

  bool term() {
    const char32_t c = peek();
    if (c == '^') {
      ++position_;
      out_ += multiline_ ? "(?:^|(?<=" + std::string(line_terminator) + "))" : "^";
      return true;
    }
    if (c == '$') {
      ++position_;
      out_ += multiline_ ? "(?=" + std::string(line_terminator) + "|\\z)" : "\\z";
      return true;
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      const bool boundary = peek(1) == 'b';
      position_ += 2;
      const std::string w(word_character);
      out_ += boundary ? "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))"
                       : "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
      return true;
    }
    if (peek_is(U"(?=") || peek_is(U"(?!") || peek_is(U"(?<=") || peek_is(U"(?<!")) {
      const std::size_t length = peek(2) == '<' ? 4 : 3;
      for (std::size_t i = 0; i < length; ++i) out_ += static_cast<char>(source_[position_ + i]);
      position_ += length;
      if (!disjunction() || !close_group()) return false;
      // Lookarounds take no quantifier in Unicode mode.
      if (is_quantifier_start(peek())) return fail("nothing to repeat");
      return true;
    }
    const bool capturing =
        c == '(' && (peek(1) != '?' || (peek(2) == '<' && peek(3) != '=' && peek(3) != '!'));
    const std::size_t capture = captures_opened_ + 1;
    if (capturing) ++captures_opened_;
    return atom() && quantifier(capturing ? std::optional(capture) : std::nullopt);
  }

  static bool is_quantifier_start(char32_t c) {
    return c == '*' || c == '+' || c == '?' || c == '{';
  }

  bool close_group() {
    if (peek() != ')') return fail("unterminated group");
    ++position_;
    out_ += ')';
    return true;
  }

  bool atom() {
    const char32_t c = peek();
    switch (c) {
      case '.':
        ++position_;
        out_ += dot_all_ ? any_character : not_line_terminator;
        return true;
      case '(':
        return group();
      case '[': {
        auto set = character_class();
        if (!set) return false;
        out_ += *set;
        return true;
      }
      case '\\':
        return atom_escape();
      case '*':
      case '+':
      case '?':
      case '{':
        return fail("nothing to repeat");
      case ']':
      case '}':
        return fail("lone bracket");
      default:
        ++position_;
        out_ += literal(c);
        return true;
    }
  }

  // `capture` is the group number when the quantified atom is a capture group.
  bool quantifier(std::optional<std::size_t> capture) {
    const char32_t c = peek();
    if (!is_quantifier_start(c)) return true;
    ++position_;
    std::string minimum = c == '+' ? "1" : "0";
    std::string maximum = c == '?' ? "1" : "";
    if (c == '{') {
      minimum = digits();
      if (minimum.empty()) return fail("incomplete quantifier");
      maximum = minimum;
      bool bounded = true;
      if (peek() == ',') {
        ++position_;
        maximum = digits();
        bounded = !maximum.empty();
      }
      if (peek() != '}') return fail("incomplete quantifier");
      ++position_;
      if (bounded && less_than(maximum, minimum)) {
        return fail("numbers out of order in quantifier");
      }
      out_ += "{" + minimum + (maximum == minimum && bounded ? "" : "," + maximum) + "}";
    } else {
      out_ += static_cast<char>(c);
    }
    if (peek() == '?') {
      ++position_;
      out_ += '?';
    }
    // ECMAScript rejects an empty iteration beyond the minimum, so a capture group that is
    // optional (at most one iteration) never holds an empty match; ICU keeps such an iteration.
    if (capture && minimum == "0" && maximum == "1") {
      translated_.optional_captures.resize(group_names_.size() + 1, false);
      translated_.optional_captures[*capture] = true;
    }
    return true;
  }

  // Decimal digits without leading zeros ("0" stays "0").
  std::string digits() {
    std::string result;
    while (is_decimal_digit(peek())) result += static_cast<char>(source_[position_++]);
    if (!result.empty())
      result.erase(0, std::min(result.find_first_not_of('0'), result.size() - 1));
    return result;
  }

  static bool less_than(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }

  bool group() {
    ++position_;  // "("
    if (peek() != '?') {
      out_ += '(';
      return disjunction() && close_group();
    }
    ++position_;  // "?"
    if (peek() == ':') {
      ++position_;
      out_ += "(?:";
      return disjunction() && close_group();
    }
    if (peek() == '<') {
      ++position_;
      if (!group_name()) return false;
      out_ += '(';  // ICU names are narrower; groups are read by number
      return disjunction() && close_group();
    }
    return modified_group();
  }

  // "(?ims-ims:" groups. ICU takes "i" itself; "m" and "s" change how "^", "$" and "." are
  // written inside the group.
  bool modified_group() {
    std::u32string add;
    std::u32string remove;
    std::u32string* flags = &add;
    bool dash = false;
    while (!at_end() && peek() != ':') {
      const char32_t c = peek();
      if (c == '-' && !dash) {
        dash = true;
        flags = &remove;
      } else if ((c == 'i' || c == 'm' || c == 's') && !contains(add, c) && !contains(remove, c)) {
        *flags += c;
      } else {
        return fail("invalid group");
      }
      ++position_;
    }
    if (at_end() || (add.empty() && remove.empty())) return fail("invalid group");
    ++position_;  // ":"
    const bool saved_multiline = multiline_;
    const bool saved_dot_all = dot_all_;
    if (contains(add, 'm')) multiline_ = true;
    if (contains(remove, 'm')) multiline_ = false;
    if (contains(add, 's')) dot_all_ = true;
    if (contains(remove, 's')) dot_all_ = false;
    out_ += "(?";
    if (contains(add, 'i')) out_ += 'i';
    if (contains(remove, 'i')) out_ += "-i";
    out_ += ':';
    const bool ok = disjunction() && close_group();
    multiline_ = saved_multiline;
    dot_all_ = saved_dot_all;
    return ok;
  }

  void back_reference(std::size_t number) { out_ += "(?:\\" + std::to_string(number) + ")"; }

  bool atom_escape() {
    ++position_;  // "\"
    if (at_end()) return fail("\\ at end of pattern");
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      std::size_t number = 0;
      while (is_decimal_digit(peek())) {
        number = number * 10 + (peek() - '0');
        if (number > group_names_.size()) return fail("invalid back reference");
        ++position_;
      }
      back_reference(number);
      return true;
    }
    if (c == 'k') {
      ++position_;
      if (peek() != '<') return fail("invalid named reference");
      ++position_;
      auto name = group_name();
      if (!name) return false;
      for (std::size_t i = 0; i < group_names_.size(); ++i) {
        if (group_names_[i] == *name) {
          back_reference(i + 1);
          return true;
        }
      }
      return fail("invalid named reference");
    }
    if (contains(U"dDsSwW", c)) {
      ++position_;
      out_ += class_escape_set(c);
      return true;
    }
    if (c == 'p' || c == 'P') {
      auto property = property_escape();
      if (!property) return false;
      out_ += *property;
      return true;
    }
    auto escaped = character_escape(false);
    if (!escaped) return false;
    out_ += literal(*escaped);
    return true;
  }

  // "\p{...}" / "\P{...}", the position on "p".
  std::optional<std::string> property_escape() {
    const bool negated = peek() == 'P';
    ++position_;
    if (peek() != '{') return reject("invalid property name");
    ++position_;
    std::string name;
    while (!at_end() && peek() != '}') {
      const char32_t c = peek();
      if (!(is_ascii_letter(c) || is_decimal_digit(c) || c == '_' || c == '=')) {
        return reject("invalid property name");
      }
      name += static_cast<char>(c);
      ++position_;
    }
    if (at_end() || name.empty() || name.front() == '=' || name.back() == '=' ||
        name.find('=') != name.rfind('=')) {
      return reject("invalid property name");
    }
    ++position_;  // "}"
    return std::string(negated ? "\\P{" : "\\p{") + name + "}";
  }

  // CharacterEscape, the position just after "\".
  std::optional<char32_t> character_escape(bool in_class) {
    static constexpr std::pair<char32_t, char32_t> control_escapes[] = {
        {'f', U'\f'}, {'n', U'\n'}, {'r', U'\r'}, {'t', U'\t'}, {'v', U'\v'}};
    const char32_t c = peek();
    for (const auto& [letter, value] : control_escapes) {
      if (c == letter) {
        ++position_;
        return value;
      }
    }
    switch (c) {
      case 'c':
        if (!is_ascii_letter(peek(1))) return reject("invalid control escape");
        position_ += 2;
        return source_[position_ - 1] % 32;
      case '0':
        ++position_;
        if (is_decimal_digit(peek())) return reject("invalid escape");
        return U'\0';
      case 'x': {
        const int high = hex_value(peek(1));
        const int low = hex_value(peek(2));
        if (high < 0 || low < 0) return reject("invalid hex escape");
        position_ += 3;
        return static_cast<char32_t>(high * 16 + low);
      }
      case 'u':
        return unicode_escape();
      default:
        break;
    }
    if (contains(syntax_characters, c) || c == '/' || (in_class && c == '-')) {
      ++position_;
      return c;
    }
    return reject("invalid escape");
  }

  // RegExpUnicodeEscapeSequence, the position on "u".
  std::optional<char32_t> unicode_escape() {
    if (peek() != 'u') return reject("invalid escape");
    ++position_;
    if (peek() == '{') {
      ++position_;
      std::uint32_t value = 0;
      std::size_t count = 0;
      while (hex_value(peek()) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(hex_value(peek()));
        if (value > 0x10FFFF) return reject("invalid unicode escape");
        ++position_;
        ++count;
      }
      if (count == 0 || peek() != '}') {
        return reject("invalid unicode escape");
      }
      ++position_;
      return static_cast<char32_t>(value);
    }
    auto four_hex = [this](std::size_t at) -> int {
      int value = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_value(peek(at + i));
        if (digit < 0) return -1;
        value = value * 16 + digit;
      }
      return value;
    };
    const int unit = four_hex(0);
    if (unit < 0) return reject("invalid unicode escape");
    position_ += 4;
    if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const int trail = four_hex(2);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        position_ += 6;
        return static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
      }
    }
    return static_cast<char32_t>(unit);
  }

  // CharacterClass in Unicode sets mode, the position on "[". Returns an ICU set.
  std::optional<std::string> character_class() {
    ++position_;  // "["
    const bool negated = peek() == '^';
    if (negated) ++position_;
    if (peek() == ']') {
      ++position_;
      return std::string(negated ? any_character : no_character);
    }
    auto first = class_operand(true);
    if (!first) return std::nullopt;
    std::string set;
    if (peek_is(U"&&") || peek_is(U"--")) {
      const std::u32string_view op = peek_is(U"&&") ? U"&&" : U"--";
      if (first->range) return reject("invalid set operation");
      set = first->as_set();
      while (peek_is(op)) {
        position_ += 2;
        if (op == U"&&" && peek() == '&') return reject("invalid set operation");
        auto operand = class_operand(false);
        if (!operand) return std::nullopt;
        set = "[" + set + (op == U"&&" ? "&&" : "--") + operand->as_set() + "]";
      }
      if (negated) set = "[^" + set + "]";
    } else {
      set = first->text;
      while (!at_end() && peek() != ']') {
        if (peek_is(U"&&") || peek_is(U"--")) return reject("invalid set operation");
        auto operand = class_operand(true);
        if (!operand) return std::nullopt;
        set += operand->text;
      }
      set = (negated ? "[^" : "[") + set + "]";
    }
    if (peek() != ']') return reject("unterminated character class");
    ++position_;
    return set;
  }

  std::optional<ClassOperand> class_operand(bool allow_range) {
    if (at_end()) return reject("unterminated character class");
    if (peek() == '[') {
      auto nested = character_class();
      if (!nested) return std::nullopt;
      return ClassOperand{.text = std::move(*nested)};
    }
    if (peek() == '\\' && contains(U"dDsSwWpP", peek(1))) {
      ++position_;
      if (peek() == 'p' || peek() == 'P') {
        auto property = property_escape();
        if (!property) return std::nullopt;
        return ClassOperand{.text = "[" + *property + "]"};
      }
      return ClassOperand{.text = class_escape_set(source_[position_++])};
    }
    if (peek() == '\\' && peek(1) == 'q') return class_string_disjunction();
    auto low = class_set_character();
    if (!low) return std::nullopt;
    if (allow_range && peek() == '-' && peek(1) != '-') {
      ++position_;
      if (peek() == '[' || (peek() == '\\' && contains(U"dDsSwWpPq", peek(1)))) {
        return reject("invalid character class range");
      }
      auto high = class_set_character();
      if (!high) return std::nullopt;
      if (*high < *low) return reject("range out of order in character class");
      return ClassOperand{.text = literal(*low) + "-" + literal(*high), .range = true};
    }
    return ClassOperand{.text = literal(*low), .single_character = true};
  }

  // "\q{a|b}": ICU sets hold code points only, so every alternative must be one code point.
  std::optional<ClassOperand> class_string_disjunction() {
    position_ += 2;  // "\q"
    if (peek() != '{') return reject("invalid escape");
    ++position_;
    std::string set;
    std::size_t length = 0;
    while (true) {
      if (at_end()) return reject("unterminated class string");
      if (peek() == '|' || peek() == '}') {
        if (length != 1) return reject("strings in a class are not supported");
        length = 0;
        if (source_[position_++] == '}') break;
        continue;
      }
      auto c = class_set_character();
      if (!c) return std::nullopt;
      set += literal(*c);
      ++length;
    }
    return ClassOperand{.text = "[" + set + "]"};
  }

  std::optional<char32_t> class_set_character() {
    const char32_t c = peek();
    if (c == '\\') {
      ++position_;
      if (at_end()) return reject("\\ at end of pattern");
      const char32_t escaped = peek();
      if (contains(class_set_reserved_punctuators, escaped)) {
        ++position_;
        return escaped;
      }
      if (escaped == 'b') {
        ++position_;
        return U'\b';
      }
      return character_escape(true);
    }
    if (contains(class_set_reserved_double_punctuators, c) && peek(1) == c) {
      return reject("invalid set operation");
    }
    if (contains(class_set_syntax_characters, c)) {
      return reject("character in class must be escaped");
    }
    ++position_;
    return c;
  }

  std::u32string source_;
  std::size_t position_ = 0;
  std::string out_;
  std::vector<std::u32string> group_names_;  // one entry per capture group; empty when unnamed
  std::size_t captures_opened_ = 0;
  TranslatedRegexp translated_;
  bool multiline_ = false;
  bool dot_all_ = false;
  std::string error_;
};

}  // namespace

struct EcmaRegexp::Impl {
  std::vector<bool> optional_captures;
  std::unique_ptr<icu::RegexPattern> pattern;
  std::mutex mutex;
  std::unique_ptr<icu::RegexMatcher> matcher;  // guarded by `mutex`
};

EcmaRegexp::EcmaRegexp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EcmaRegexp::EcmaRegexp(EcmaRegexp&&) noexcept = default;
EcmaRegexp& EcmaRegexp::operator=(EcmaRegexp&&) noexcept = default;
EcmaRegexp::~EcmaRegexp() = default;

std::expected<EcmaRegexp, UrlError> EcmaRegexp::compile(std::string_view source, bool ignore_case) {
  auto translated = Translator(source).run();
  if (!translated) return std::unexpected(translated.error());
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  auto impl = std::make_unique<Impl>();
  impl->optional_captures = std::move(translated->optional_captures);
  impl->pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(translated->pattern),
                                                 ignore_case ? UREGEX_CASE_INSENSITIVE : 0,
                                                 parse_error, status));
  if (U_SUCCESS(status)) impl->matcher.reset(impl->pattern->matcher(status));
  if (U_FAILURE(status)) {
    return std::unexpected(
        UrlError{std::string("invalid regular expression: ") + u_errorName(status)});
  }
  return EcmaRegexp(std::move(impl));
}

bool EcmaRegexp::match(std::string_view input,
                       std::span<std::optional<std::string_view>> groups) const {
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, input.data(), static_cast<std::int64_t>(input.size()), &status);
  std::lock_guard lock(impl_->mutex);
  icu::RegexMatcher& matcher = *impl_->matcher;
  matcher.reset(&text);  // keeps a shallow clone that reads `input`
  bool found = U_SUCCESS(status) && matcher.find(status) && U_SUCCESS(status);
  for (std::size_t i = 0; found && i < groups.size(); ++i) {
    const auto group = static_cast<std::int32_t>(i + 1);
    const std::int64_t start = group <= matcher.groupCount() ? matcher.start64(group, status) : -1;
    if (start < 0 || U_FAILURE(status)) {
      groups[i] = std::nullopt;
      continue;
    }
    const std::int64_t end = matcher.end64(group, status);
    const bool optional =
        i + 1 < impl_->optional_captures.size() && impl_->optional_captures[i + 1];
    if (end == start && optional) {  // an empty iteration, which ECMAScript rejects
      groups[i] = std::nullopt;
      continue;
    }
    groups[i] =
        input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  }
  utext_close(&text);
  return found;
}

}  // namespace shell::url_pattern
