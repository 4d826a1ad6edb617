// Tokenizer, pattern-string parser and the texts generated from part lists.

#include "url_pattern_syntax.h"

#include <gtest/gtest.h>

namespace shell::url_pattern {
namespace {

std::expected<std::string, UrlError> keep(std::string_view input) { return std::string(input); }

TEST(UrlPatternTokenizer, SplitsAPatternIntoTokens) {
  auto tokens = tokenize("/:id(\\d+)?{x}*\\:\xC3\xA9", TokenizePolicy::strict);
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
  const std::vector<std::pair<TokenType, std::string>> expected = {
      {TokenType::character, "/"},
      {TokenType::name, "id"},
      {TokenType::regexp, "\\d+"},
      {TokenType::other_modifier, "?"},
      {TokenType::open, "{"},
      {TokenType::character, "x"},
      {TokenType::close, "}"},
      {TokenType::asterisk, "*"},
      {TokenType::escaped_character, ":"},
      {TokenType::character, "\xC3\xA9"},
      {TokenType::end, ""}};
  ASSERT_EQ(tokens->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*tokens)[i].type, expected[i].first) << i;
    EXPECT_EQ((*tokens)[i].value, expected[i].second) << i;
  }
  // Positions are byte offsets of the UTF-8 input.
  EXPECT_EQ((*tokens)[9].index, 16u);
  EXPECT_EQ((*tokens)[10].index, 18u);
}

TEST(UrlPatternTokenizer, NamesFollowEcmascriptIdentifiers) {
  auto tokens = tokenize(":caf\xC3\xA9_1$", TokenizePolicy::strict);
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ((*tokens)[0].value, "caf\xC3\xA9_1$");
  EXPECT_FALSE(tokenize(":1a", TokenizePolicy::strict).has_value());
  EXPECT_FALSE(tokenize(":\xF0\x9F\x9A\xB2", TokenizePolicy::strict).has_value());  // U+1F6B2
}

TEST(UrlPatternTokenizer, StrictPolicyRejectsMalformedInput) {
  for (const char* input : {"(", "(a", "()", "(?x)", "(a(b))", "a\\", ":", "(\xC3\xA9)", "(a\\"}) {
    EXPECT_FALSE(tokenize(input, TokenizePolicy::strict).has_value()) << input;
  }
}

TEST(UrlPatternTokenizer, LenientPolicyKeepsMalformedInputAsInvalidCharacters) {
  auto tokens = tokenize("a:(b", TokenizePolicy::lenient);
  ASSERT_TRUE(tokens.has_value());
  const std::vector<std::pair<TokenType, std::string>> expected = {
      {TokenType::character, "a"},
      {TokenType::invalid_character, ":"},
      {TokenType::invalid_character, "("},
      {TokenType::character, "b"},
      {TokenType::end, ""}};
  ASSERT_EQ(tokens->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*tokens)[i].type, expected[i].first) << i;
    EXPECT_EQ((*tokens)[i].value, expected[i].second) << i;
  }
}

struct GenerationCase {
  const char* input;
  Options options;
  const char* regexp;
  std::vector<std::string> names;
  const char* pattern_string;
};

TEST(UrlPatternParser, GeneratesRegexpNamesAndPatternString) {
  const GenerationCase cases[] = {
      {"/foo/:bar", pathname_options, "^\\/foo(?:\\/([^\\/]+?))$", {"bar"}, "/foo/:bar"},
      {"/:id?", pathname_options, "^(?:\\/([^\\/]+?))?$", {"id"}, "/:id?"},
      {"/*", pathname_options, "^(?:\\/(.*))$", {"0"}, "/*"},
      {"/files/:path+",
       pathname_options,
       "^\\/files(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$",
       {"path"},
       "/files/:path+"},
      {"/:a*", pathname_options, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", {"a"}, "/:a*"},
      {"*.example.com", hostname_options, "^(.*)\\.example\\.com$", {"0"}, "*.example.com"},
      {"{:sub.}?example.com",
       hostname_options,
       "^(?:([^\\.]+?)\\.)?example\\.com$",
       {"sub"},
       "{:sub.}?example.com"},
      {"(\\d+)-(.*)", default_options, "^(\\d+)-(.*)$", {"0", "1"}, "(\\d+)-*"},
      {"{a}{b}", default_options, "^ab$", {}, "ab"},
      {"{ab}?", default_options, "^(?:ab)?$", {}, "{ab}?"},
      {":foo(.*)", default_options, "^(.*)$", {"foo"}, ":foo(.*)"},
      {"/:foo\\bar", pathname_options, "^(?:\\/([^\\/]+?))bar$", {"foo"}, "{/:foo}bar"},
      {":a([^]+?)", default_options, "^([^]+?)$", {"a"}, ":a"},
      {"", default_options, "^$", {}, ""},
  };
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto parts = parse_pattern_string(c.input, c.options, keep);
    ASSERT_TRUE(parts.has_value()) << parts.error().message;
    const RegexpAndNames generated = generate_regexp_and_names(*parts, c.options);
    EXPECT_EQ(generated.regexp, c.regexp);
    EXPECT_EQ(generated.names, c.names);
    EXPECT_EQ(generate_pattern_string(*parts, c.options), c.pattern_string);
  }
}

TEST(UrlPatternParser, RejectsMalformedPatterns) {
  for (const char* input : {"/:a/:a", "{a", "a}", "{a{b}}", "a?", "(a)(b)*?:0"}) {
    EXPECT_FALSE(parse_pattern_string(input, pathname_options, keep).has_value()) << input;
  }
}

TEST(UrlPatternParser, ReportsEncodingErrors) {
  const EncodingCallback refuse_x =
      [](std::string_view input) -> std::expected<std::string, UrlError> {
    if (input.find('x') != std::string_view::npos) return std::unexpected(UrlError{"no x"});
    return std::string(input);
  };
  EXPECT_TRUE(parse_pattern_string("/a/:b", pathname_options, refuse_x).has_value());
  EXPECT_FALSE(parse_pattern_string("/x/:b", pathname_options, refuse_x).has_value());
  EXPECT_FALSE(parse_pattern_string("{x:b}", pathname_options, refuse_x).has_value());
}

}  // namespace
}  // namespace shell::url_pattern
