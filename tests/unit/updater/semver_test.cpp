#include "shell/semver.h"

#include <gtest/gtest.h>

namespace {

using shell::SemVer;

SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesAndPrintsBackEveryPart) {
  const auto parsed = v("1.20.300-rc.1-x.0+build.007.sha-1");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 20u);
  EXPECT_EQ(parsed.patch, 300u);
  EXPECT_EQ(parsed.pre, "rc.1-x.0");
  EXPECT_EQ(parsed.build, "build.007.sha-1");
  for (const auto* text : {"0.1.6", "0.1.6-beta.1", "0.1.6+1", "18446744073709551615.0.0-a+b"}) {
    EXPECT_EQ(v(text).to_string(), text);
  }
}

TEST(SemVer, RefusesTextOutsideTheGrammar) {
  for (const auto* text : {"",          "1",          "1.2",
                           "1.2.3.4",   "v1.2.3",     " 1.2.3",
                           "1.2.3 ",    "01.2.3",     "1.02.3",
                           "1.2.03",    "1.2.3-",     "1.2.3+",
                           "1.2.3-01",  "1.2.3-a..b", "1.2.3+a..b",
                           "1.2.3-a_b", "1.2.3+a+b",  "1.-2.3",
                           "+1.2.3",    "1.2.3-é",    "18446744073709551616.0.0",
                           "a.b.c"}) {
    EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
  }
  // Leading zeros are allowed in build metadata only.
  EXPECT_TRUE(SemVer::parse("1.2.3+007"));
}

// Each row: lower < higher.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  const std::pair<const char*, const char*> rows[] = {
      {"0.1.6", "0.1.7"},
      {"0.1.9", "0.2.0"},
      {"0.9.9", "1.0.0"},
      {"0.1.10", "0.1.11"},
      {"2.0.0", "10.0.0"},
      // pre-release below the release, identifier by identifier
      {"0.1.6-beta.1", "0.1.6"},
      {"0.1.7-beta.1", "0.1.7"},
      {"0.1.6", "0.1.7-beta.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-9", "1.0.0-10"},
      {"1.0.0-999", "1.0.0-a"},
      {"1.0.0-B", "1.0.0-a"},       // ASCII: upper case first
      {"1.0.0-rc.1+zzz", "1.0.0"},  // build metadata never outweighs the pre-release
      // build metadata as the last tie-break
      {"0.1.6", "0.1.6+1"},
      {"0.1.6+1", "0.1.6+2"},
      {"0.1.6+9", "0.1.6+10"},
      {"0.1.6+1", "0.1.6+01"},
      {"0.1.6+01", "0.1.6+001"},
      {"0.1.6+001", "0.1.6+2"},
      {"0.1.6+99999999999999999999998", "0.1.6+99999999999999999999999"},
      {"0.1.6+999", "0.1.6+a"},
      {"0.1.6+A", "0.1.6+a"},
      {"0.1.6+a", "0.1.6+a.0"},
      {"0.1.6+a.b", "0.1.6+b"},
      {"0.1.6-a+z", "0.1.6-b+a"},
  };
  for (const auto& [lower, higher] : rows) {
    EXPECT_LT(v(lower), v(higher)) << lower << " < " << higher;
    EXPECT_GT(v(higher), v(lower)) << higher << " > " << lower;
    EXPECT_NE(v(lower), v(higher));
  }
}

TEST(SemVer, EqualOnlyWhenEveryPartIsEqual) {
  for (const auto* text : {"0.1.6", "0.1.6-beta.1", "0.1.6+001", "1.0.0-a.1+b.2"}) {
    EXPECT_EQ(v(text), v(text));
    EXPECT_EQ(v(text) <=> v(text), std::strong_ordering::equal);
  }
}

}  // namespace
