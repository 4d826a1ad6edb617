// What the program relies on beyond the conformance data: relative resolution, stable
// serialisation, the deep-link scheme, the setters, origins and UTF-8 repair.

#include "shell/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using shell::PercentEncodeSet;
using shell::Url;

struct ResolveCase {
  std::string_view input;
  std::string_view base;
  std::string_view href;
};

TEST(Url, ParsesRelativeInputAgainstBase) {
  const ResolveCase cases[] = {
      {"../c?x#y", "https://a.example/b/d/e", "https://a.example/b/c?x#y"},
      {"//other.example/p", "https://a.example/b", "https://other.example/p"},
      {"?q", "https://a.example/b/c?x#f", "https://a.example/b/c?q"},
      {"#f", "https://a.example/b?x", "https://a.example/b?x#f"},
      {"/widget", "http://127.0.0.1:8080/app/", "http://127.0.0.1:8080/widget"},
      {"d", "file:///C:/a/b", "file:///C:/a/d"},
      {"#frag", "mailto:someone@example.com", "mailto:someone@example.com#frag"},
      {"quillory://auth?th=1", "https://a.example/", "quillory://auth?th=1"},
  };
  for (const auto& [input, base, href] : cases) {
    const auto by_text = Url::parse(input, base);
    ASSERT_TRUE(by_text) << input << " against " << base << ": " << by_text.error().message;
    EXPECT_EQ(by_text->href(), href) << input << " against " << base;

    const auto parsed_base = Url::parse(base);
    ASSERT_TRUE(parsed_base);
    const auto by_record = Url::parse(input, &*parsed_base);
    ASSERT_TRUE(by_record);
    EXPECT_EQ(*by_record, *by_text) << input << " against " << base;
  }
}

TEST(Url, RejectsRelativeInputWithoutUsableBase) {
  const auto no_base = Url::parse("/widget");
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.error().message, "relative URL without a base");

  EXPECT_FALSE(Url::parse("x", "mailto:someone@example.com"));
  const auto bad_base = Url::parse("x", "not a url");
  ASSERT_FALSE(bad_base);
  EXPECT_TRUE(bad_base.error().message.starts_with("invalid base URL: "));
}

TEST(Url, SerialisationIsStable) {
  const std::string_view inputs[] = {
      "HTTPS://User:Pa ss@EXAMPLE.com:443/a/./b/../c%7e?q= 1'#f g",
      "web+demo:/.//not-a-host/",
      "web+demo:/path/..//not-a-host/",
      "http://[0:0::1]:8080/",
      "http://0x7f.1/",
      "non-special:opaque  ?hi",
      "file:///C|/demo",
      "file://localhost/etc/x",
      "sc://\xC3\xA9t\xC3\xA9/p?\xF0\x9F\x98\x80",
      "https://xn--fa-hia.example/\xE2\x80\xBD",
      "quillory://auth?th=x&y",
  };
  for (const std::string_view input : inputs) {
    const auto first = Url::parse(input);
    ASSERT_TRUE(first) << input << ": " << first.error().message;
    const auto second = Url::parse(first->href());
    ASSERT_TRUE(second) << first->href();
    EXPECT_EQ(second->href(), first->href()) << input;
    EXPECT_EQ(*second, *first) << input;
  }
}

TEST(Url, DeepLinkSchemeIsOpaqueHostAndLowerCased) {
  const auto url = Url::parse("QUILLORY://auth?th=x");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_FALSE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->scheme, "quillory");
  EXPECT_EQ(url->host_serialized, "auth");
  EXPECT_EQ(url->pathname(), "");
  EXPECT_EQ(url->search(), "?th=x");
  EXPECT_EQ(url->origin(), "null");
  EXPECT_EQ(url->href(), "quillory://auth?th=x");

  // An opaque host keeps its case; a special URL's domain does not.
  EXPECT_EQ(Url::parse("quillory://AUTH")->host(), "AUTH");
  EXPECT_EQ(Url::parse("https://AUTH")->host(), "auth");
}

enum class Setter { protocol, username, password, host, hostname, port, pathname, search, hash };

struct SetterCase {
  std::string_view href;
  Setter setter;
  std::string_view value;
  std::string_view expected;
};

void apply(Url& url, Setter setter, std::string_view value) {
  switch (setter) {
    case Setter::protocol:
      return url.set_protocol(value);
    case Setter::username:
      return url.set_username(value);
    case Setter::password:
      return url.set_password(value);
    case Setter::host:
      return url.set_host(value);
    case Setter::hostname:
      return url.set_hostname(value);
    case Setter::port:
      return url.set_port(value);
    case Setter::pathname:
      return url.set_pathname(value);
    case Setter::search:
      return url.set_search(value);
    case Setter::hash:
      return url.set_hash(value);
  }
}

TEST(Url, SettersFollowStateOverrides) {
  const SetterCase cases[] = {
      {"https://example.com:80/", Setter::protocol, "http", "http://example.com/"},
      {"https://example.com/", Setter::protocol, "wss:ignored", "wss://example.com/"},
      {"https://example.com/", Setter::protocol, "quillory", "https://example.com/"},
      {"quillory://auth", Setter::protocol, "https", "quillory://auth"},
      {"https://u@example.com/", Setter::protocol, "file", "https://u@example.com/"},
      {"https://example.com/", Setter::protocol, "ht tp", "https://example.com/"},
      {"https://example.com/", Setter::username, "a b@c", "https://a%20b%40c@example.com/"},
      {"file:///tmp", Setter::username, "u", "file:///tmp"},
      {"https://u@example.com/", Setter::password, "p:w", "https://u:p%3Aw@example.com/"},
      {"https://example.com/p", Setter::host, "other.example:8443", "https://other.example:8443/p"},
      {"https://example.com/p", Setter::host, "exa mple", "https://example.com/p"},
      {"https://example.com/p", Setter::host, "", "https://example.com/p"},
      {"https://example.com:99/", Setter::host, "a.example:99999", "https://a.example:99/"},
      {"mailto:a@b", Setter::host, "x", "mailto:a@b"},
      {"file:///p", Setter::host, "localhost", "file:///p"},
      {"file:///p", Setter::host, "server", "file://server/p"},
      {"https://example.com/", Setter::hostname, "other:1", "https://example.com/"},
      {"https://example.com:81/", Setter::hostname, "other", "https://other:81/"},
      {"https://example.com/", Setter::port, "8080abc", "https://example.com:8080/"},
      {"https://example.com:8080/", Setter::port, "443", "https://example.com/"},
      {"https://example.com/", Setter::port, "70000", "https://example.com/"},
      {"https://example.com:8080/", Setter::port, "", "https://example.com/"},
      {"file://host/p", Setter::port, "80", "file://host/p"},
      {"https://example.com/a?q", Setter::pathname, "b c/../d", "https://example.com/d?q"},
      {"https://example.com/", Setter::pathname, "a?b#c", "https://example.com/a%3Fb%23c"},
      {"sc://h/x", Setter::pathname, "", "sc://h"},
      {"mailto:a@b", Setter::pathname, "/x", "mailto:a@b"},
      {"https://example.com/?a", Setter::search, "?b c#'d", "https://example.com/?b%20c%23%27d"},
      {"sc://h/?a", Setter::search, "'", "sc://h/?'"},
      {"https://example.com/?a#f", Setter::search, "", "https://example.com/#f"},
      {"https://example.com/#a", Setter::hash, "#b c", "https://example.com/#b%20c"},
      {"https://example.com/#a", Setter::hash, "", "https://example.com/"},
  };
  for (const auto& [href, setter, value, expected] : cases) {
    auto url = Url::parse(href);
    ASSERT_TRUE(url) << href;
    apply(*url, setter, value);
    EXPECT_EQ(url->href(), expected)
        << href << " setter " << static_cast<int>(setter) << " value \"" << value << '"';
  }
}

TEST(Url, OriginOfBlobIsThatOfItsHttpUrl) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
      {"blob:http://example.com/uuid", "http://example.com"},
      {"blob:ftp://example.com/x", "null"},
      {"blob:not a url", "null"},
      {"file:///tmp/x", "null"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
  };
  for (const auto& [href, origin] : cases) {
    const auto url = Url::parse(href);
    ASSERT_TRUE(url) << href;
    EXPECT_EQ(url->origin(), origin) << href;
  }
}

TEST(Url, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Url::parse("https://example.com/\xFF")->pathname(), "/%EF%BF%BD");
  // A truncated sequence is one replacement character; the byte after it stays.
  EXPECT_EQ(Url::parse("https://example.com/?\xE2\x82z")->search(), "?%EF%BF%BDz");
  EXPECT_EQ(Url::parse("sc://h\xC3/")->host(), "h%EF%BF%BD");
  EXPECT_FALSE(
      Url::parse("https://ex\xFF"
                 "ample.com/"));
  EXPECT_FALSE(Url::parse("https://ex%FFample.com/"));
  EXPECT_EQ(shell::percent_encode("a\xC3 b", PercentEncodeSet::component), "a%EF%BF%BD%20b");
}

TEST(Url, PercentEncodingRoundTrip) {
  EXPECT_EQ(shell::percent_decode("%25%s%1G"), "%%s%1G");
  EXPECT_EQ(shell::percent_decode("%e2%80%BD%"), "\xE2\x80\xBD%");
  EXPECT_EQ(shell::percent_encode("a*b-c.d_e~ /", PercentEncodeSet::form_urlencoded),
            "a*b-c.d_e%7E%20%2F");
  EXPECT_EQ(shell::percent_encode("\xE2\x80\xBD", PercentEncodeSet::c0_control), "%E2%80%BD");
  EXPECT_EQ(shell::percent_encode("a b?#", PercentEncodeSet::fragment), "a%20b?#");
}

}  // namespace
