#pragma once
// The release manifest that the update endpoint returns.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"
#include "shell/semver.h"

namespace shell::updater {

struct ReleaseArtifact {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Per-target artifacts, or one artifact for every target when the manifest has no "platforms".
  std::map<std::string, ReleaseArtifact, std::less<>> platforms;
  std::optional<ReleaseArtifact> any_target;
};

// Strict reading: every member the manifest must or may carry is checked; others are ignored.
Result<ReleaseManifest> parse_release_manifest(std::string_view json_text);

// The first of `targets` that the manifest serves, with its artifact.
struct SelectedArtifact {
  std::string target;
  ReleaseArtifact artifact;
};
Result<SelectedArtifact> select_artifact(const ReleaseManifest& manifest,
                                         const std::vector<std::string>& targets);

// RFC 3339 "date-time", with the day checked against its month and leap seconds only at the
// last minute of a UTC day.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace shell::updater
