#include <gtest/gtest.h>

#include "shell/acl.h"

namespace shell {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool expected;
};

TEST(GlobPattern, Table) {
  const Case cases[] = {
      {"widget", "widget", true},
      {"widget", "widget2", false},
      {"widget", "widge", false},
      {"widget", "Widget", false},
      {"widget", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "mai", false},
      {"*-window", "settings-window", true},
      {"*-window", "settings-windows", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"*a*a*a", "aaaa", true},
      {"*a*a*a", "aab", false},
      {"?", "x", true},
      {"?", "", false},
      {"w?dget", "widget", true},
      {"w?dget", "wdget", false},
      {"[mw]*", "main", true},
      {"[mw]*", "widget", true},
      {"[mw]*", "other", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"[ab", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.expected)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace shell
