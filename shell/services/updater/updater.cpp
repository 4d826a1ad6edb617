#include "shell/updater.h"

#include <string_view>

#include "download.h"
#include "http.h"
#include "install.h"
#include "manifest.h"
#include "minisign.h"
#include "shell/url.h"

namespace shell::updater {
namespace {

// A release manifest is a few hundred bytes.
constexpr std::uint64_t max_manifest_bytes = 1 << 20;

}  // namespace

std::vector<std::string> target_names(std::string_view os, std::string_view arch,
                                      std::string_view bundle_kind) {
  const auto platform = std::string(os) + "-" + std::string(arch);
  return {platform + "-" + std::string(bundle_kind), platform};
}

std::vector<std::string> build_targets() {
#if defined(__APPLE__)
  constexpr std::string_view os = "darwin";
#elif defined(__linux__)
  constexpr std::string_view os = "linux";
#else
#error "no update target name for this operating system"
#endif
#if defined(__x86_64__)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "aarch64";
#else
#error "no update target name for this architecture"
#endif
  return target_names(os, arch, "app");
}

Result<Updater> Updater::create(Config config) {
  const auto endpoint = Url::parse(config.endpoint);
  if (!endpoint || endpoint->scheme != "https") {
    return fail("the update endpoint is not an HTTPS URL");
  }
  config.endpoint = endpoint->href();
  if (auto key = decode_public_key(config.pubkey); !key) {
    return fail("the update public key is invalid: " + key.error().message);
  }
  if (!config.executable_path.is_absolute()) return fail("the executable path is not absolute");
  if (config.targets.empty()) return fail("no update target names");
  return Updater(std::make_shared<const Config>(std::move(config)));
}

Result<std::optional<Update>> Updater::check() const {
  auto response = http_get({.url = config_->endpoint,
                            .accept = "application/json",
                            .protocols = "https",
                            .max_body = max_manifest_bytes});
  if (!response) return std::unexpected(response.error());
  if (response->status == 204) return std::nullopt;
  if (response->status < 200 || response->status > 299) {
    return fail("the update check failed with status: " + std::to_string(response->status));
  }
  const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                              response->body.size());
  auto manifest = parse_release_manifest(body);
  if (!manifest) return std::unexpected(manifest.error());
  if (!(manifest->version > config_->current_version)) return std::nullopt;
  auto selected = select_artifact(*manifest, config_->targets);
  if (!selected) return std::unexpected(selected.error());

  Update update;
  update.version = std::move(manifest->version);
  update.current_version = config_->current_version;
  update.target = std::move(selected->target);
  update.download_url = std::move(selected->artifact.url);
  update.signature = std::move(selected->artifact.signature);
  update.notes = std::move(manifest->notes);
  update.pub_date = std::move(manifest->pub_date);
  update.config_ = config_;
  return update;
}

Result<void> Update::download_and_install(const ChunkCallback& on_chunk,
                                          const FinishCallback& on_finish) const {
  if (!config_) return fail("this update did not come from a check");
  auto key = decode_public_key(config_->pubkey);
  if (!key) return std::unexpected(key.error());
  // The download lands where the install works, so that only a bundle that can be replaced
  // is downloaded for.
  auto place = work_place(bundle_path_from_executable(config_->executable_path));
  if (!place) return std::unexpected(place.error());
  auto archive = download_release(download_url, *key, signature, *place, on_chunk, on_finish);
  if (!archive) return std::unexpected(archive.error());
  return install_bundle(archive->get(), config_->executable_path, config_->run_on_main_thread);
}

}  // namespace shell::updater
