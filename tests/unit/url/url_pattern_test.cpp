// The remote origin patterns of the permission check, and the direct matching of common
// component shapes against the regular expressions they stand for.

#include "shell/url_pattern.h"

#include <gtest/gtest.h>

#include "url_pattern_component.h"

namespace shell {
namespace {

constexpr const char* remote_patterns[] = {"http://localhost:*", "http://127.0.0.1:*",
                                           "https://app.quillory.com", "https://*.quillory.com"};

UrlPatternInput url_input(std::string url, std::optional<std::string> base = std::nullopt) {
  UrlPatternInput input;
  input.url = std::move(url);
  input.base_url = std::move(base);
  return input;
}

// Parsed, then widened: an absent or empty path (or "/"), query and fragment match anything.
UrlPattern compile_remote_pattern(std::string_view text) {
  UrlPatternInit init = UrlPattern::parse_constructor_string(text).value();
  const auto widen = [](std::optional<std::string>& component, bool slash_too) {
    if (!component || component->empty() || (slash_too && *component == "/")) component = "*";
  };
  widen(init.pathname, true);
  widen(init.search, false);
  widen(init.hash, false);
  return UrlPattern::create(init).value();
}

TEST(UrlPatternRemoteOrigins, ParseIntoInitRecords) {
  struct Case {
    const char* text;
    const char* protocol;
    const char* hostname;
    const char* port;
  };
  const Case cases[] = {{"http://localhost:*", "http", "localhost", "*"},
                        {"http://127.0.0.1:*", "http", "127.0.0.1", "*"},
                        {"https://app.quillory.com", "https", "app.quillory.com", ""},
                        {"https://*.quillory.com", "https", "*.quillory.com", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto init = UrlPattern::parse_constructor_string(c.text);
    ASSERT_TRUE(init.has_value()) << init.error().message;
    EXPECT_EQ(init->protocol, c.protocol);
    EXPECT_EQ(init->hostname, c.hostname);
    EXPECT_EQ(init->port, c.port);
    EXPECT_EQ(init->username, std::nullopt);
    EXPECT_EQ(init->password, std::nullopt);
    EXPECT_EQ(init->pathname, std::nullopt);
    EXPECT_EQ(init->search, std::nullopt);
    EXPECT_EQ(init->hash, std::nullopt);
    EXPECT_EQ(init->base_url, std::nullopt);

    const UrlPattern pattern = compile_remote_pattern(c.text);
    EXPECT_EQ(pattern.protocol(), c.protocol);
    EXPECT_EQ(pattern.hostname(), c.hostname);
    EXPECT_EQ(pattern.port(), c.port);
    EXPECT_EQ(pattern.pathname(), "*");
    EXPECT_EQ(pattern.search(), "*");
    EXPECT_EQ(pattern.hash(), "*");
    EXPECT_FALSE(pattern.has_regexp_groups());
  }
}

TEST(UrlPatternRemoteOrigins, WidenedPatternsMatchOnlyTheirOrigins) {
  struct Case {
    const char* url;
    bool matches[4];  // in the order of remote_patterns
  };
  const Case cases[] = {
      {"https://app.quillory.com/widget?x#y", {false, false, true, true}},
      {"http://localhost/", {true, false, false, false}},
      {"http://localhost:5173/widget", {true, false, false, false}},
      {"http://127.0.0.1:8080/", {false, true, false, false}},
      {"https://a.quillory.com/", {false, false, false, true}},
      {"https://a.b.quillory.com/deep/path?q=1", {false, false, false, true}},
      {"https://user:secret@APP.Quillory.com:443/", {false, false, true, true}},
      {"http://app.quillory.com/", {false, false, false, false}},
      {"https://quillory.com/", {false, false, false, false}},
      {"https://localhost/", {false, false, false, false}},
      {"https://app.quillory.com:8443/", {false, false, false, false}},
      {"https://app.quillory.com.example.net/", {false, false, false, false}},
      {"https://example.net/?host=a.quillory.com", {false, false, false, false}},
      {"http://127.0.0.2:8080/", {false, false, false, false}},
      {"ws://localhost:5173/", {false, false, false, false}},
  };
  std::vector<UrlPattern> patterns;
  for (const char* text : remote_patterns) patterns.push_back(compile_remote_pattern(text));
  for (const Case& c : cases) {
    const Url url = Url::parse(c.url).value();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      SCOPED_TRACE(testing::Message() << remote_patterns[i] << " on " << c.url);
      EXPECT_EQ(patterns[i].test(url), c.matches[i]);
      // The URL entry point agrees with the standard's string entry point.
      EXPECT_EQ(patterns[i].test(url_input(c.url)), c.matches[i]);
    }
  }
}

// Components match "*", fixed texts and "*" + suffix directly; the answers must be those of the
// regular expression that the standard generates for them.
TEST(UrlPatternComponent, ShortcutsGiveTheRegexpAnswers) {
  using url_pattern::Options;
  const url_pattern::EncodingCallback keep =
      [](std::string_view input) -> std::expected<std::string, UrlError> {
    return std::string(input);
  };
  const Options ignore_case{.delimiter = "", .prefix = "", .ignore_case = true};
  const std::pair<const char*, Options> patterns[] = {
      {"*", url_pattern::default_options},
      {":rest(.*)", url_pattern::default_options},
      {"", url_pattern::default_options},
      {"foo", url_pattern::default_options},
      {"FoO", ignore_case},
      {"*", ignore_case},
      {"*.example.com", url_pattern::hostname_options},
      {"*bar", ignore_case},
      {"caf\xC3\xA9", ignore_case},             // not ASCII: the regexp decides
      {"/:id", url_pattern::pathname_options},  // no shortcut
  };
  const char* inputs[] = {"",
                          "foo",
                          "FOO",
                          "fOo",
                          "xfoo",
                          "foo\n",
                          "a.example.com",
                          ".example.com",
                          "example.com",
                          "a.b.example.com",
                          "a\nb.example.com",
                          "a.EXAMPLE.com",
                          "bar",
                          "xBaR",
                          "x\rbar",
                          "/7",
                          "a\xE2\x80\xA8",
                          "a\xE2\x80\xA9"
                          "bar",
                          "\xC3\xA9",
                          "caf\xC3\xA9",
                          "CAF\xC3\x89",
                          "\xC3\x89"
                          "FOO",
                          "\xE2\x84\xAA",  // KELVIN SIGN, which folds to "k"
                          "\xFF"
                          "bar"};
  for (const auto& [text, options] : patterns) {
    auto component = url_pattern::Component::compile(text, keep, options);
    ASSERT_TRUE(component.has_value()) << text;
    const auto parts = url_pattern::parse_pattern_string(text, options, keep).value();
    const auto generated = url_pattern::generate_regexp_and_names(parts, options);
    const auto regexp = url_pattern::EcmaRegexp::compile(generated.regexp, options.ignore_case);
    ASSERT_TRUE(regexp.has_value()) << generated.regexp;
    for (const char* input : inputs) {
      SCOPED_TRACE(testing::Message() << "pattern \"" << text << "\" on \"" << input << "\"");
      url_pattern::GroupValues direct;
      url_pattern::GroupValues by_regexp(generated.names.size());
      const bool direct_match = component->match(input, &direct);
      EXPECT_EQ(direct_match, regexp->match(input, by_regexp));
      if (direct_match) {
        EXPECT_EQ(direct, by_regexp);
      }
    }
  }
}

TEST(UrlPatternApi, ReportsArgumentErrorsAndRegexpGroups) {
  EXPECT_FALSE(UrlPattern::create("/relative").has_value());
  EXPECT_TRUE(UrlPattern::create("/relative", "https://example.com").has_value());
  EXPECT_FALSE(UrlPattern::create("https://example.com/(a").has_value());

  const UrlPattern pattern = UrlPattern::create("https://example.com/:id(\\d+)").value();
  EXPECT_TRUE(pattern.has_regexp_groups());
  UrlPatternInput init_with_base;
  init_with_base.init.emplace().pathname = "/1";
  init_with_base.base_url = "https://example.com";
  EXPECT_FALSE(pattern.test(init_with_base).has_value());

  const auto result = pattern.exec(url_input("7", "https://example.com/"));
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->pathname.input, "/7");
  EXPECT_EQ((*result)->pathname.groups.at("id"), "7");
  EXPECT_EQ(pattern.exec(url_input("https://example.com/x")).value(), std::nullopt);
  EXPECT_EQ(pattern.exec(url_input("not a url")).value(), std::nullopt);

  const UrlPattern ignoring_case =
      UrlPattern::create("https://example.com/Path", std::nullopt, {.ignore_case = true}).value();
  EXPECT_TRUE(ignoring_case.test(Url::parse("https://example.com/pATH").value()));
  EXPECT_FALSE(ignoring_case.test(Url::parse("https://EXAMPLE.com/other").value()));
}

}  // namespace
}  // namespace shell
