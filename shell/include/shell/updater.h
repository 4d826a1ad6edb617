#pragma once
// Self-update: ask the update endpoint for a release manifest, download a newer release, verify
// its minisign signature and replace the application bundle in place.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"
#include "shell/semver.h"

namespace shell::updater {

// Queues a task for the main thread and returns at once (an error when it cannot be queued);
// the updater waits for the task itself.
using MainThreadRunner = std::function<Result<void>(std::function<void()>)>;

struct Config {
  std::string endpoint;                   // HTTPS URL of the release manifest, requested unchanged
  std::string pubkey;                     // Base64 of a minisign public-key file
  SemVer current_version;                 // only a greater release is an update
  std::vector<std::string> targets;       // platform names looked up in the manifest, in order
  std::filesystem::path executable_path;  // the running executable; locates the bundle
  // Where the privileged replacement runs; unset runs it on the installing thread.
  MainThreadRunner run_on_main_thread;
};

// "os-arch-kind", then "os-arch".
std::vector<std::string> target_names(std::string_view os, std::string_view arch,
                                      std::string_view bundle_kind);
// The target names of the platform this program was built for.
std::vector<std::string> build_targets();

// A chunk of the download arrived; the total is the Content-Length when the server sent one.
using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t>)>;
using FinishCallback = std::function<void()>;

struct Update {
  SemVer version;
  SemVer current_version;
  std::string target;  // the manifest's platform name that supplied url and signature
  std::string download_url;
  std::string signature;  // Base64 of a minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;

  // Downloads the whole archive into memory, verifies its signature and installs it over the
  // bundle. Nothing is installed unless the signature holds.
  Result<void> download_and_install(const ChunkCallback& on_chunk,
                                    const FinishCallback& on_finish) const;

 private:
  friend class Updater;
  std::shared_ptr<const Config> config_;
};

class Updater {
 public:
  // Checks the configuration: an HTTPS endpoint, a public key that decodes, an absolute
  // executable path and at least one target.
  static Result<Updater> create(Config config);

  // No value when the endpoint answers 204 or the release is not newer than the running version.
  Result<std::optional<Update>> check() const;

 private:
  explicit Updater(std::shared_ptr<const Config> config) : config_(std::move(config)) {}
  std::shared_ptr<const Config> config_;
};

}  // namespace shell::updater
