// Conformance of the URL parser against the web-platform-tests data in tests/data/wpt.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url.h"

namespace {

using nlohmann::json;
using shell::Url;

struct Tally {
  int passed = 0;
  int total = 0;
};

Tally& overall_tally() {
  static Tally tally;
  return tally;
}

void report(std::string_view file, const Tally& tally) {
  std::cout << "URL conformance (" << file << "): " << tally.passed << '/' << tally.total
            << " passed" << std::endl;
  overall_tally().passed += tally.passed;
  overall_tally().total += tally.total;
}

class ConformanceSummary : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "URL conformance: " << overall_tally().passed << '/' << overall_tally().total
              << " passed" << std::endl;
  }
};

[[maybe_unused]] testing::Environment* const conformance_summary =
    testing::AddGlobalTestEnvironment(new ConformanceSummary);

unsigned hex4(const std::string& text, std::size_t at) {
  return static_cast<unsigned>(std::stoul(text.substr(at, 4), nullptr, 16));
}

// The data holds "\uD800"-style escapes of lone surrogates. A browser turns them into U+FFFD
// when it converts the string for the URL API; nlohmann_json would reject them.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] != 'u' || i + 5 >= text.size()) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const unsigned unit = hex4(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 11 < text.size() && text.compare(i + 6, 2, "\\u") == 0) {
      const unsigned next = hex4(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

json load_wpt(std::string_view name) {
  const std::string path = std::string(QUILLORY_TEST_DATA) + "/wpt/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return json::array();
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return json::parse(replace_lone_surrogate_escapes(text));
}

std::string mismatch(std::string_view field, const std::string& actual,
                     const std::string& expected) {
  if (actual == expected) return {};
  return std::string(field) + ": got \"" + actual + "\", want \"" + expected + "\"; ";
}

std::expected<Url, shell::UrlError> parse_case(const json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  if (entry.at("base").is_null()) return Url::parse(input);
  return Url::parse(input, entry.at("base").get<std::string>());
}

// Empty when the case passes, otherwise what differs. Only fields of the URL class are compared:
// `searchParams` belongs to URLSearchParams, which the shell does not have.
std::string check_urltestdata_case(const json& entry) {
  const auto url = parse_case(entry);
  if (entry.contains("failure")) return url ? "parsed as \"" + url->href() + "\"" : "";
  if (!url) return "failed: " + url.error().message;
  std::string problems;
  const auto expect = [&](std::string_view field, const std::string& actual) {
    problems += mismatch(field, actual, entry.at(std::string(field)).get<std::string>());
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host());
  expect("hostname", url->hostname());
  expect("port", url->port());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  if (entry.contains("origin")) expect("origin", url->origin());
  return problems;
}

// As toascii.window.js: the host of "https://{input}/x", the host and hostname setters, and the
// domain-to-ASCII operation itself.
std::string check_toascii_case(const json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  const bool fails = entry.at("output").is_null();
  const std::string output = fails ? "" : entry.at("output").get<std::string>();
  std::string problems;

  const auto url = Url::parse("https://" + input + "/x");
  if (fails) {
    if (url) problems += "URL parsed as \"" + url->href() + "\"; ";
  } else if (!url) {
    problems += "URL failed: " + url.error().message + "; ";
  } else {
    problems += mismatch("host", url->host(), output);
    problems += mismatch("hostname", url->hostname(), output);
    problems += mismatch("pathname", url->pathname(), "/x");
    problems += mismatch("href", url->href(), "https://" + output + "/x");
  }

  Url with_host = *Url::parse("https://x/x");
  with_host.set_host(input);
  problems += mismatch("host setter", with_host.host(), fails ? "x" : output);

  Url with_hostname = *Url::parse("https://x/x");
  with_hostname.set_hostname(input);
  problems += mismatch("hostname setter", with_hostname.hostname(), fails ? "x" : output);

  const auto ascii = shell::domain_to_ascii(input);
  if (fails && ascii) problems += "domain_to_ascii gave \"" + *ascii + "\"; ";
  if (!fails) problems += mismatch("domain_to_ascii", ascii.value_or("<failure>"), output);
  return problems;
}

// As percent-encoding.window.js: the value goes into both the query and the fragment of a link.
// The fragment is always UTF-8; the query would follow the document's encoding, and the shell
// only has UTF-8, so of each case's outputs only the "utf-8" one applies.
std::string check_percent_encoding_case(const json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  const std::string expected = entry.at("output").at("utf-8").get<std::string>();
  const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
  if (!url) return "failed: " + url.error().message;
  return mismatch("search", url->search(), "?" + expected) +
         mismatch("hash", url->hash(), "#" + expected);
}

// Cases that cannot pass with this build's libraries. A listed case counts as not passed; a listed
// case that passes fails the run, so that the list stays true.
struct SkippedCase {
  std::string_view file;
  std::string_view input;
  std::string_view reason;
};

// ICU 72 carries the UTS 46 mapping table of Unicode 15.0. These expectations follow a later
// table, which changed the status of one code point in each.
constexpr SkippedCase kSkippedCases[] = {
    {"toascii.json", "look\xE1\xA0\x8Eout.net",
     "UTS 46 after Unicode 15.0 ignores U+180E; ICU 72 disallows it"},
    {"toascii.json", "look\xE2\x81\xABout.net",
     "UTS 46 after Unicode 15.0 ignores U+206B; ICU 72 disallows it"},
    {"toascii.json", "\xD3\x80.com",
     "UTS 46 after Unicode 15.0 maps U+04C0 to U+04CF; ICU 72 disallows it"},
    {"toascii.json", "\xF0\xAF\xA1\xA8.com",
     "UTS 46 after Unicode 15.0 maps U+2F868 to U+36FC; ICU 72 disallows it"},
    {"toascii.json", "\xE2\x86\x83.com",
     "UTS 46 after Unicode 15.0 maps U+2183 to U+2184; ICU 72 disallows it"},
    {"toascii.json", "\xE1\xBA\x9E.com",
     "UTS 46 after Unicode 15.0 maps U+1E9E to U+00DF; ICU 72 maps it to \"ss\""},
    {"toascii.json", "\xE1\xBA\x9E.foo.com",
     "UTS 46 after Unicode 15.0 maps U+1E9E to U+00DF; ICU 72 maps it to \"ss\""},
};

const SkippedCase* find_skipped(std::string_view file, const json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  for (const SkippedCase& skipped : kSkippedCases) {
    if (skipped.file == file && skipped.input == input) return &skipped;
  }
  return nullptr;
}

std::string describe(const json& entry) {
  std::string text = "input " + entry.at("input").dump();
  if (entry.contains("base") && !entry.at("base").is_null()) {
    text += " base " + entry.at("base").dump();
  }
  return text;
}

// Runs every object case of a data file (strings are comments) and fails on any mismatch that is
// not on the skip list.
template <typename Check>
void run_conformance(std::string_view file, Check check) {
  Tally tally;
  for (const json& entry : load_wpt(file)) {
    if (!entry.is_object()) continue;
    ++tally.total;
    const std::string problems = check(entry);
    const SkippedCase* skipped = find_skipped(file, entry);
    if (skipped != nullptr) {
      if (problems.empty()) {
        ADD_FAILURE() << file << ": " << describe(entry) << " passes but is on the skip list";
      } else {
        std::cout << "skipped " << file << ": " << describe(entry) << ": " << skipped->reason
                  << std::endl;
      }
    } else if (problems.empty()) {
      ++tally.passed;
    } else {
      ADD_FAILURE() << file << ": " << describe(entry) << ": " << problems;
    }
  }
  report(file, tally);
  EXPECT_GT(tally.total, 0);
}

TEST(UrlConformance, UrlTestData) { run_conformance("urltestdata.json", check_urltestdata_case); }

TEST(UrlConformance, ToAscii) { run_conformance("toascii.json", check_toascii_case); }

TEST(UrlConformance, PercentEncoding) {
  run_conformance("percent-encoding.json", check_percent_encoding_case);
}

// Parsing a URL's serialisation gives that serialisation again, for every valid case.
TEST(UrlConformance, SerialisationIsStable) {
  for (const json& entry : load_wpt("urltestdata.json")) {
    if (!entry.is_object() || entry.contains("failure")) continue;
    const auto url = parse_case(entry);
    if (!url) continue;  // reported by UrlTestData
    const auto reparsed = Url::parse(url->href());
    ASSERT_TRUE(reparsed) << describe(entry) << " href " << url->href();
    EXPECT_EQ(reparsed->href(), url->href()) << describe(entry);
  }
}

}  // namespace
