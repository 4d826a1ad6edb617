#pragma once
// Fetching a release archive to disk while its signature is checked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "minisign.h"
#include "shell/error.h"
#include "shell/updater.h"
#include "shell/detail/unique_fd.h"

namespace shell::updater {

// Far above a real bundle's archive, and below what a machine would miss on disk.
inline constexpr std::uint64_t max_download_bytes = std::uint64_t{512} << 20;

// Downloads `url` into a file without a name in `folder`, which therefore goes with the
// descriptor in every outcome, checking `signature` over the data as it arrives. A body over
// max_download_bytes (or over what a legacy signature can cover) is refused. The file, once its
// signature holds; on_finish is called when the body is complete, before the check's outcome.
Result<UniqueFd> download_release(const std::string& url, const PublicKey& key,
                                  std::string_view signature, const std::filesystem::path& folder,
                                  const ChunkCallback& on_chunk, const FinishCallback& on_finish);

}  // namespace shell::updater
