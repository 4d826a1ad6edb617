// ECMAScript regular expressions on ICU: what is rejected, and where the two syntaxes differ in
// meaning.

#include "url_pattern_regexp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace shell::url_pattern {
namespace {

TEST(EcmaRegexp, RejectsPatternsInvalidInUnicodeSetsMode) {
  const char* invalid[] = {
      "\\m",       "\\H",       "(?R)",    "a{",     "}",           "]",
      "*a",        "a**",       "[a-]",    "[(]",    "[a&&&b]",     "[ab&&c]",
      "[a--b&&c]", "\\1",       "(a)\\2",  "\\k<x>", "(?<1a>x)",    "(?<a>x)(?<a>y)",
      "[z-a]",     "a{3,1}",    "\\c1",    "\\x1",   "\\u{110000}", "(?=a)*",
      "\\p{}",     "[\\q{ab}]", "(?ii:a)", "(?-:a)", "(a",          "a)",
      "\\01",      "[/]",       "[a-\\d]", "[&&a]",  "\\",
  };
  for (const char* pattern : invalid) {
    EXPECT_FALSE(EcmaRegexp::compile(pattern, false).has_value()) << pattern;
  }
}

struct MatchCase {
  const char* pattern;
  bool ignore_case;
  const char* input;
  bool matches;
};

TEST(EcmaRegexp, MatchesWithEcmascriptMeaning) {
  const MatchCase cases[] = {
      {"^(.*)$", false, "a\nb", false},
      {"^(.*)$", false,
       "a\xE2\x80\xA8"
       "b",
       false},  // U+2028
      {"^(.*)$", false,
       "a\x0C\xC2\x85"
       "b",
       true},  // FF and NEL are text
      {"^foo$", false, "foo\n", false},
      {"^([[a-z]--a])$", false, "z", true},
      {"^([[a-z]--a])$", false, "a", false},
      {"^([\\d&&[0-1]])$", false, "0", true},
      {"^([\\d&&[0-1]])$", false, "3", false},
      {"^(\\w+)$", false, "\xC3\xA9", false},  // \w is ASCII only
      {"^\\d$", false, "\xD9\xA3", false},     // so is \d (U+0663)
      {"^\\s$", false, "\xC2\xA0", true},      // U+00A0
      {"^\\s$", false, "\xC2\x85", false},     // U+0085 is no white space
      {"^a\\b", false, "a\xC3\xA9", true},     // a word boundary before a non-ASCII letter
      {"^(a)?b$", false, "b", true},
      {"^(?<x>a)\\k<x>$", false, "aa", true},
      {"^(?<x>a)\\k<x>$", false, "ab", false},
      {"^[^]$", false, "\n", true},
      {"^[]$", false, "x", false},
      {"^foo$", true, "FOO", true},
      {"^(?i:a)b$", false, "Ab", true},
      {"^(?i:a)b$", false, "AB", false},
      {"^(?s:.)$", false, "\n", true},
      {"^(?m:a$)\\nb$", false, "a\nb", true},
      {"^\\x41\\u0042\\u{43}\\uD83D\\uDEB2$", false, "ABC\xF0\x9F\x9A\xB2", true},
      {"^[\\-\\&\\q{x|y}]+$", false, "-&xy", true},
      {"^\\p{Lu}$", false, "\xC3\x89", true},
      {"^[^\\/]+?$", false, "a/b", false},
      {"^([^\\.]+?)\\.example\\.com$", false, "a.b.example.com", false},
      {"^a{2,3}$", false, "aaaa", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " on " << c.input);
    auto regexp = EcmaRegexp::compile(c.pattern, c.ignore_case);
    ASSERT_TRUE(regexp.has_value()) << regexp.error().message;
    EXPECT_EQ(regexp->match(c.input, {}), c.matches);
  }
}

TEST(EcmaRegexp, GroupViewsPointIntoTheInput) {
  auto regexp = EcmaRegexp::compile("^(\\d+)-(x)?-(.*)$", false);
  ASSERT_TRUE(regexp.has_value());
  const std::string input = "42--\xC3\xA9t\xC3\xA9";
  std::optional<std::string_view> groups[3];
  ASSERT_TRUE(regexp->match(input, groups));
  EXPECT_EQ(groups[0], "42");
  EXPECT_EQ(groups[1], std::nullopt);
  EXPECT_EQ(groups[2], "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(groups[2]->data(), input.data() + 4);

  auto lazy = EcmaRegexp::compile("^(a+?)(a*)$", false);
  ASSERT_TRUE(lazy.has_value());
  std::optional<std::string_view> lazy_groups[2];
  ASSERT_TRUE(lazy->match("aaa", lazy_groups));
  EXPECT_EQ(lazy_groups[0], "a");
  EXPECT_EQ(lazy_groups[1], "aa");
}

TEST(EcmaRegexp, MatchesFromSeveralThreadsAtOnce) {
  auto regexp = EcmaRegexp::compile("^([a-z]+)-(\\d+)$", false);
  ASSERT_TRUE(regexp.has_value());
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string input =
          std::string(static_cast<std::size_t>(t + 1), 'a') + "-" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        std::optional<std::string_view> groups[2];
        if (!regexp->match(input, groups) || groups[1] != std::to_string(t)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace shell::url_pattern
