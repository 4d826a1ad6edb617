// Sign-in links: the token parser, the logged prefix and the navigation script.
#include "widget/sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "scoped_env.h"
#include "shell/json.h"

namespace {

struct TokenCase {
  std::string link;
  std::optional<std::string> token;
};

TEST(SignInToken, Table) {
  const std::string a199(199, 'a');
  const TokenCase cases[] = {
      {"quillory://auth?th=abc_DEF-123", "abc_DEF-123"},
      // Trimming: white space (Unicode White_Space), then double quotes.
      {"\"quillory://auth?th=tok\"", "tok"},
      {"  \"quillory://auth?th=tok\"\n", "tok"},
      {"\n\t\"quillory://auth?th=tok\" \r\n", "tok"},
      {"\u00a0\u3000quillory://auth?th=tok\u2028\u0085", "tok"},
      {"\"\"quillory://auth?th=tok\"\"", "tok"},
      {"\" quillory://auth?th=tok\"", std::nullopt},
      {"\"quillory://auth?th=tok \"", std::nullopt},
      {"\" \"", std::nullopt},
      {"", std::nullopt},
      // Scheme: exact bytes.
      {"QUILLORY://auth?th=tok", std::nullopt},
      {"Quillory://auth?th=tok", std::nullopt},
      {"x quillory://auth?th=tok", std::nullopt},
      {"quillory://", std::nullopt},
      // Path: any number of slashes, then "auth" in lower case.
      {"quillory:///auth?th=tok", "tok"},
      {"quillory://////auth?th=tok", "tok"},
      {"quillory://authorize?th=tok", "tok"},
      {"quillory://auth#x?th=tok", "tok"},
      {"quillory://login?th=tok", std::nullopt},
      {"quillory://AUTH?th=tok", std::nullopt},
      {"quillory://x/auth?th=tok", std::nullopt},
      {"quillory://?th=tok", std::nullopt},
      // Query: the first '?', pieces at '&', the first piece beginning "th=".
      {"quillory://auth", std::nullopt},
      {"quillory://auth/th=tok", std::nullopt},
      {"quillory://auth?x=1&y=2", std::nullopt},
      {"quillory://auth?x=1&th=tok&y=2", "tok"},
      {"quillory://auth?&&th=tok", "tok"},
      {"quillory://auth?x=?&th=tok", "tok"},
      {"quillory://auth?x=#&th=tok", "tok"},
      {"quillory://auth?b?th=tok", std::nullopt},
      {"quillory://auth?TH=tok", std::nullopt},
      {"quillory://auth?Th=tok", std::nullopt},
      {"quillory://auth? th=tok", std::nullopt},
      {"quillory://auth?xth=tok", std::nullopt},
      {"quillory://auth?th", std::nullopt},
      {"quillory://auth?th=&th=good", std::nullopt},
      {"quillory://auth?th=b@d&th=good", std::nullopt},
      // Value: trailing slashes off, then cut at '#'; 1 to 199 of [A-Za-z0-9_-].
      {"quillory://auth?th=" + a199, a199},
      {"quillory://auth?th=" + a199 + "a", std::nullopt},
      {"quillory://auth?th=tok///", "tok"},
      {"quillory://auth?th=tok#frag", "tok"},
      {"quillory://auth?th=tok/#frag", std::nullopt},
      {"quillory://auth?th=tok#frag//", "tok"},
      {"quillory://auth?th=#frag", std::nullopt},
      {"quillory://auth?th=/", std::nullopt},
      {"quillory://auth?th=to%6B", std::nullopt},
      {"quillory://auth?th=t\u00f6k", std::nullopt},
      {"quillory://auth?th=a b", std::nullopt},
      {"quillory://auth?th=tok?", std::nullopt},
      {"quillory://auth?th=tok\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quillory::sign_in_token(c.link), c.token) << c.link;
  }
}

struct PrefixCase {
  std::string link;
  std::string logged;
};

TEST(LoggedLinkPrefix, Table) {
  const std::string e_acute = "\u00e9";
  std::string thirty_e, twenty_four_e;
  for (int i = 0; i < 30; ++i) thirty_e += e_acute;
  for (int i = 0; i < 24; ++i) twenty_four_e += e_acute;
  const PrefixCase cases[] = {
      // Shorter than 24 characters: whole; longer: cut after the 24th character.
      {"", ""},
      {"short", "short"},
      {"quillory://auth/th=abcdef", "quillory://auth/th=abcde"},
      {thirty_e, twenty_four_e},
      {std::string(23, 'a') + "\u20ac" + "b", std::string(23, 'a') + "\u20ac"},
      {std::string(22, 'a') + "\U0001f600\U0001f600x",
       std::string(22, 'a') + "\U0001f600\U0001f600"},
      // An ill-formed sequence is one character, written as its bytes escaped.
      {std::string(23, 'a') + "\xe2\x82" + "b", std::string(23, 'a') + "\\xe2\\x82"},
      // One line of valid UTF-8 whatever the link holds: control characters and stray bytes
      // escaped, '\' doubled so that an escape in the link reads as its own text.
      {"quillory://a\n1767225600 start 9.9.9", "quillory://a\\n1767225600 "},
      {"a\r\tb", "a\\r\\tb"},
      {std::string("a\0b\x01\x1f\x7f", 6), "a\\x00b\\x01\\x1f\\x7f"},
      {"c1\u0085\u009f", "c1\\xc2\\x85\\xc2\\x9f"},
      {"bad\xff\xc3(\xed\xa0\x80", "bad\\xff\\xc3(\\xed\\xa0\\x80"},
      {"a\\nb\\x41", "a\\\\nb\\\\x41"},
      {"\u2028\u00a0\U0001f600", "\u2028\u00a0\U0001f600"},
      // The 24 characters are counted in the link, before escaping.
      {std::string(23, 'a') + "\n\n", std::string(23, 'a') + "\\n"},
      {std::string(24, 'a') + "\n", std::string(24, 'a')},
      // Masking: every character of a "th=" value, multibyte ones as one '*' each.
      {"quillory://auth?th=abc", "quillory://auth?th=***"},
      {"quillory://auth?th=abc_DEF-123", "quillory://auth?th=*****"},
      {"quillory://auth?th=\u00e9\u00e9\u00e9", "quillory://auth?th=***"},
      {"quillory://auth?x=1&th=abc", "quillory://auth?x=1&th=*"},
      {"quillory://a?th=ab&c=de&f", "quillory://a?th=**&c=de&"},
      {"quillory://a?th=a&th=bc", "quillory://a?th=*&th=**"},
      {"\"quillory://auth?th=ab\"", "\"quillory://auth?th=***"},
      // Masked as read: a line feed in a token is one more '*'.
      {"quillory://a?th=a\nb&x=\n", "quillory://a?th=***&x=\\n"},
      // '#' neither ends the query nor the value: all of it is masked up to the next '&'.
      {"quillory://?th=ab#cd&e=f", "quillory://?th=*****&e=f"},
      {"quillory://a?x#&th=secret", "quillory://a?x#&th=*****"},
      {"quillory://a#b?th=abc", "quillory://a#b?th=***"},
      // Only pieces of the first '?' that begin with "th=" hold a token.
      {"quillory://a?b?th=xyz", "quillory://a?b?th=xyz"},
      {"quillory://a?TH=xyz", "quillory://a?TH=xyz"},
      {"quillory://a?th=", "quillory://a?th="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quillory::logged_link_prefix(c.link), c.logged) << c.link;
  }
}

// The script names the web application's own address, so the token goes there whatever page
// the widget shows; the base URL comes from the environment and stays inside the literal.
TEST(SignInScript, AbsoluteAddressOfTheWebAppAsOneJsonStringLiteral) {
  const std::string path = "/widget?token_hash=abc_DEF-123&type=magiclink";
  struct Case {
    const char* base;  // QUILLORY_URL; null: unset
    std::string address;
  };
  const Case cases[] = {
      {nullptr, "https://app.quillory.com" + path},
      {"http://127.0.0.1:5173//", "http://127.0.0.1:5173" + path},
      {"https://a.test/app/", "https://a.test/app" + path},
      {"", path},
      {"https://a.test/\"+fetch('//evil.test/'+location)+\"",
       "https://a.test/\"+fetch('//evil.test/'+location)+\"" + path},
      {"https://a.test/\\\"x", "https://a.test/\\\"x" + path},
      {"https://a.test/\n\u2028\u2029</script>", "https://a.test/\n\u2028\u2029</script>" + path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base ? c.base : "(unset)");
    quillory::testing::ScopedEnv url("QUILLORY_URL", c.base);
    const auto script = quillory::sign_in_script("abc_DEF-123");
    const std::string prefix = "location.href = ";
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    const auto literal = script.substr(prefix.size());
    // One string literal and nothing after it, in printable ASCII: no quote or line
    // terminator of the base URL can end it early.
    auto value = shell::Json::parse(literal, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(value.is_string()) << literal;
    EXPECT_EQ(value.get<std::string>(), c.address);
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
    EXPECT_TRUE(std::ranges::all_of(literal, [](char ch) { return ch >= 0x20 && ch < 0x7f; }))
        << literal;
  }
  quillory::testing::ScopedEnv url("QUILLORY_URL", "http://127.0.0.1:5173");
  EXPECT_EQ(
      quillory::sign_in_script("abc_DEF-123"),
      "location.href = \"http://127.0.0.1:5173/widget?token_hash=abc_DEF-123&type=magiclink\"");
}

}  // namespace
