#include "manifest.h"

#include <gtest/gtest.h>

#include "shell/updater.h"

namespace {

using namespace shell::updater;

constexpr const char* entry = R"({"url": "https://example.test/r.tar.gz", "signature": "c2ln"})";

std::string with_platforms(const std::string& members) {
  return R"({"version": "0.1.7", "platforms": {)" + members + "}}";
}

TEST(ReleaseManifest, ReadsEveryMember) {
  const auto manifest = parse_release_manifest(R"({
    "version": "v0.1.7", "notes": "Fixes", "pub_date": "2026-01-02T03:04:05.678Z",
    "platforms": {"linux-x86_64": )" + std::string(entry) +
                                               R"(}, "extra": [1, 2]})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.to_string(), "0.1.7");
  EXPECT_EQ(manifest->notes, "Fixes");
  EXPECT_EQ(manifest->pub_date, "2026-01-02T03:04:05.678Z");
  ASSERT_EQ(manifest->platforms.count("linux-x86_64"), 1u);
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://example.test/r.tar.gz");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "c2ln");
  EXPECT_FALSE(manifest->any_target);
}

TEST(ReleaseManifest, VersionTextRules) {
  const std::pair<const char*, const char*> accepted[] = {
      {R"({"version": "0.1.7", "url": "https://x.test/a", "signature": "s"})", "0.1.7"},
      {R"({"version": "v0.1.7", "url": "https://x.test/a", "signature": "s"})", "0.1.7"},
      {R"({"version": "vvv1.0.0-rc.1", "url": "https://x.test/a", "signature": "s"})",
       "1.0.0-rc.1"},
      {R"({"name": "0.2.0+5", "url": "https://x.test/a", "signature": "s"})", "0.2.0+5"},
      {R"({"version": "0.3.0", "name": "junk", "url": "https://x.test/a", "signature": "s"})",
       "0.3.0"},
  };
  for (const auto& [json, version] : accepted) {
    const auto manifest = parse_release_manifest(json);
    ASSERT_TRUE(manifest) << json << ": " << manifest.error().message;
    EXPECT_EQ(manifest->version.to_string(), version);
  }
}

TEST(ReleaseManifest, RefusesWhatBreaksTheDataModel) {
  const char* refused[] = {
      "not json",
      R"(["0.1.7"])",
      R"({"url": "https://x.test/a", "signature": "s"})",                // no version
      R"({"version": 7, "url": "https://x.test/a", "signature": "s"})",  // not a string
      R"({"version": "V0.1.7", "url": "https://x.test/a", "signature": "s"})",
      R"({"version": "0.1", "url": "https://x.test/a", "signature": "s"})",
      R"({"version": "0.1.7", "notes": 3, "url": "https://x.test/a", "signature": "s"})",
      R"({"version": "0.1.7", "pub_date": "2026-01-02", "url": "https://x.test/a", "signature": "s"})",
      R"({"version": "0.1.7", "url": "https://x.test/a"})",            // no signature
      R"({"version": "0.1.7", "signature": "s"})",                     // no url
      R"({"version": "0.1.7", "url": "r.tar.gz", "signature": "s"})",  // relative url
      R"({"version": "0.1.7", "url": "https://x.test/a", "signature": 1})",
      R"({"version": "0.1.7", "platforms": []})",
      R"({"version": "0.1.7", "platforms": {"linux-x86_64": "https://x.test/a"}})",
      R"({"version": "0.1.7", "platforms": {"linux-x86_64": {"url": "https://x.test/a"}}})",
      R"({"version": "0.1.7", "platforms": {"linux-x86_64": {"signature": "s"}}})",
      R"({"version": "0.1.7", "platforms": {"linux-x86_64": {"url": "https://ex ample.test/a", "signature": "s"}}})",
  };
  for (const auto* json : refused) EXPECT_FALSE(parse_release_manifest(json)) << json;
}

TEST(ReleaseManifest, EveryPlatformEntryMustBeComplete) {
  // An incomplete entry for another platform still makes the manifest invalid.
  EXPECT_FALSE(
      parse_release_manifest(with_platforms(R"("linux-x86_64": )" + std::string(entry) +
                                            R"(, "darwin-x86_64": {"url": "https://x.test/a"})")));
}

TEST(ReleaseManifest, PubDateMustBeAnRfc3339DateTime) {
  for (const auto* text :
       {"2026-01-02T03:04:05Z", "2026-01-02t03:04:05z", "2026-01-02T03:04:05.1+05:30",
        "2024-02-29T00:00:00-00:00", "2000-02-29T23:59:59+23:59", "2016-12-31T23:59:60Z",
        "2017-01-01T00:59:60+01:00", "2016-12-31T15:59:60.5-08:00"}) {
    EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
  }
  for (const auto* text : {"",
                           "2026-01-02",
                           "2026-01-02T03:04:05",
                           "2026-01-02 03:04:05Z",
                           "2026-1-02T03:04:05Z",
                           "2026-13-01T00:00:00Z",
                           "2026-00-01T00:00:00Z",
                           "2026-04-31T00:00:00Z",
                           "2023-02-29T00:00:00Z",
                           "1900-02-29T00:00:00Z",
                           "2026-01-02T24:00:00Z",
                           "2026-01-02T03:60:00Z",
                           "2026-01-02T03:04:61Z",
                           "2026-01-02T12:00:60Z",
                           "2026-01-02T03:04:05.Z",
                           "2026-01-02T03:04:05+0530",
                           "2026-01-02T03:04:05+24:00",
                           "2026-01-02T03:04:05+05:60",
                           "2026-01-02T03:04:05Z ",
                           "2026-01-02T03:04:05ZZ",
                           "２026-01-02T03:04:05Z"}) {
    EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
  }
}

TEST(ReleaseManifest, TargetNamesFollowThePlatform) {
  EXPECT_EQ(target_names("darwin", "x86_64", "app"),
            (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(build_targets(), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
}

TEST(ReleaseManifest, SelectsTheFirstTargetThatTheManifestServes) {
  const auto targets = build_targets();
  const auto url_of = [&](const std::string& members) -> std::string {
    const auto manifest = parse_release_manifest(with_platforms(members));
    EXPECT_TRUE(manifest) << manifest.error().message;
    if (!manifest) return "";
    const auto selected = select_artifact(*manifest, targets);
    return selected ? selected->target + " " + selected->artifact.url : "error";
  };
  EXPECT_EQ(url_of(R"("linux-x86_64": {"url": "https://x.test/plain", "signature": "s"},
                      "linux-x86_64-app": {"url": "https://x.test/app", "signature": "s"})"),
            "linux-x86_64-app https://x.test/app");
  EXPECT_EQ(url_of(R"("linux-x86_64": {"url": "https://x.test/plain", "signature": "s"})"),
            "linux-x86_64 https://x.test/plain");
  // A Linux build never takes another platform's release.
  EXPECT_EQ(url_of(R"("darwin-x86_64-app": {"url": "https://x.test/mac", "signature": "s"},
                      "darwin-x86_64": {"url": "https://x.test/mac", "signature": "s"},
                      "linux-aarch64": {"url": "https://x.test/arm", "signature": "s"})"),
            "error");

  const auto any = parse_release_manifest(
      R"({"version": "0.1.7", "url": "https://x.test/any", "signature": "s"})");
  ASSERT_TRUE(any);
  const auto selected = select_artifact(*any, targets);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->target, "linux-x86_64-app");
  EXPECT_EQ(selected->artifact.url, "https://x.test/any");
}

}  // namespace
