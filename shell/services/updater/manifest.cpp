#include "manifest.h"

#include <nlohmann/json.hpp>

#include "shell/url.h"

namespace shell::updater {
namespace {

using nlohmann::json;

// Two digits from text[at], or -1.
int two_digits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return -1;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

Result<std::optional<std::string>> optional_string(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (!it->is_string()) return fail(std::string("\"") + name + "\" is not a string");
  return it->get<std::string>();
}

Result<ReleaseArtifact> read_artifact(const json& object, std::string_view where) {
  auto url = optional_string(object, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = optional_string(object, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*url) return fail(std::string(where) + " has no \"url\"");
  if (!*signature) return fail(std::string(where) + " has no \"signature\"");
  auto parsed = Url::parse(**url);
  if (!parsed) {
    return fail(std::string(where) + " has an invalid \"url\": " + parsed.error().message);
  }
  return ReleaseArtifact{parsed->href(), std::move(**signature)};
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  // full-date "T" partial-time time-offset: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (s.size() < 20) return false;
  const int century = two_digits(s, 0);
  const int year_in_century = two_digits(s, 2);
  const int month = two_digits(s, 5);
  const int day = two_digits(s, 8);
  const int hour = two_digits(s, 11);
  const int minute = two_digits(s, 14);
  const int second = two_digits(s, 17);
  if (century < 0 || year_in_century < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 ||
      second < 0) {
    return false;
  }
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return false;
  }
  const int year = century * 100 + year_in_century;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    const auto digits_start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == digits_start) return false;
  }
  if (at >= s.size()) return false;
  int offset_minutes = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    if (at + 1 != s.size()) return false;
  } else if (s[at] == '+' || s[at] == '-') {
    const int offset_hour = two_digits(s, at + 1);
    const int offset_minute = two_digits(s, at + 4);
    if (at + 6 != s.size() || s[at + 3] != ':' || offset_hour < 0 || offset_hour > 23 ||
        offset_minute < 0 || offset_minute > 59) {
      return false;
    }
    offset_minutes = (offset_hour * 60 + offset_minute) * (s[at] == '+' ? 1 : -1);
  } else {
    return false;
  }
  if (second == 60) {
    // A leap second is inserted after 23:59:59 UTC.
    const int utc_minute_of_day = ((hour * 60 + minute - offset_minutes) % 1440 + 1440) % 1440;
    if (utc_minute_of_day != 23 * 60 + 59) return false;
  }
  return true;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text) {
  const json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return fail("the release manifest is not JSON");
  if (!root.is_object()) return fail("the release manifest is not a JSON object");

  ReleaseManifest manifest;
  const auto version_member = root.contains("version") ? "version" : "name";
  auto version_text = optional_string(root, version_member);
  if (!version_text) return std::unexpected(version_text.error());
  if (!*version_text) return fail("the release manifest has no \"version\"");
  std::string_view version = **version_text;
  version.remove_prefix(std::min(version.find_first_not_of('v'), version.size()));
  auto parsed = SemVer::parse(version);
  if (!parsed)
    return fail("the release version is not a semantic version: " + parsed.error().message);
  manifest.version = std::move(*parsed);

  auto notes = optional_string(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(root, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return fail("\"pub_date\" is not an RFC 3339 date and time");
  }
  manifest.pub_date = std::move(*pub_date);

  if (const auto platforms = root.find("platforms"); platforms != root.end()) {
    if (!platforms->is_object()) return fail("\"platforms\" is not an object");
    for (const auto& [target, entry] : platforms->items()) {
      const auto where = "the platform entry \"" + target + "\"";
      if (!entry.is_object()) return fail(where + " is not an object");
      auto artifact = read_artifact(entry, where);
      if (!artifact) return std::unexpected(artifact.error());
      manifest.platforms.emplace(target, std::move(*artifact));
    }
  } else {
    auto artifact = read_artifact(root, "the release manifest");
    if (!artifact) return std::unexpected(artifact.error());
    manifest.any_target = std::move(*artifact);
  }
  return manifest;
}

Result<SelectedArtifact> select_artifact(const ReleaseManifest& manifest,
                                         const std::vector<std::string>& targets) {
  for (const auto& target : targets) {
    if (manifest.any_target) return SelectedArtifact{target, *manifest.any_target};
    if (const auto it = manifest.platforms.find(target); it != manifest.platforms.end()) {
      return SelectedArtifact{target, it->second};
    }
  }
  std::string names;
  for (const auto& target : targets) names += (names.empty() ? "" : ", ") + target;
  return fail("the release has no entry for the targets " + names);
}

}  // namespace shell::updater
