// The release-manifest reader. Input: the manifest text.
//
// Properties: the artifacts it keeps have serialised URLs; selecting a target picks one the
// manifest serves; a kept publication date is an RFC 3339 date-time.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "manifest.h"
#include "shell/url.h"

using namespace quillory::fuzz;
namespace updater = shell::updater;

namespace {

void check_artifact(const updater::ReleaseArtifact& artifact) {
  auto url = shell::Url::parse(artifact.url);
  if (!url || url->href() != artifact.url) broken("an artifact's URL is serialised", artifact.url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  (void)updater::is_rfc3339_date_time(text);
  auto manifest = updater::parse_release_manifest(text);
  if (!manifest) return 0;
  if (manifest->pub_date && !updater::is_rfc3339_date_time(*manifest->pub_date)) {
    broken("a kept pub_date is an RFC 3339 date-time", *manifest->pub_date);
  }
  for (const auto& [target, artifact] : manifest->platforms) check_artifact(artifact);
  if (manifest->any_target) check_artifact(*manifest->any_target);

  const std::vector<std::string> targets = {"linux-x86_64-app", "linux-x86_64"};
  if (auto selected = updater::select_artifact(*manifest, targets)) {
    if (selected->target != targets[0] && selected->target != targets[1]) {
      broken("the selected target is one asked for", selected->target);
    }
    check_artifact(selected->artifact);
  }
  return 0;
}
