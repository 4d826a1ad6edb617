#include "download.h"

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http.h"
#include "shell/os.h"

namespace shell::updater {
namespace {

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// A file that no name leads to: the system removes it when the last descriptor closes, also
// when the process is killed.
Result<UniqueFd> unnamed_file(const std::filesystem::path& folder) {
  UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    return fail(system_error("cannot create the download's file in " + folder.string(), errno));
  }
  // A file system without unnamed files: a named one, unlinked at once.
  std::string path = (folder / "quillory-download-XXXXXX").string();
  fd = UniqueFd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd) {
    return fail(system_error("cannot create the download's file in " + folder.string(), errno));
  }
  unlink(path.c_str());
  return fd;
}

}  // namespace

Result<UniqueFd> download_release(const std::string& url, const PublicKey& key,
                                  std::string_view signature, const std::filesystem::path& folder,
                                  const ChunkCallback& on_chunk, const FinishCallback& on_finish) {
  auto file = unnamed_file(folder);
  if (!file) return std::unexpected(file.error());
  SignatureCheck check(key, signature);
  // The signature protects the content, so a plain-HTTP release location is acceptable.
  auto status = http_get({.url = url,
                          .accept = "application/octet-stream",
                          .protocols = "http,https",
                          .max_body = std::min(max_download_bytes, check.max_bytes())},
                         [&](std::span<const std::uint8_t> piece) -> Result<void> {
                           check.add(piece);
                           const std::string_view bytes(reinterpret_cast<const char*>(piece.data()),
                                                        piece.size());
                           if (os::write_all(file->get(), bytes)) return {};
                           return fail(system_error("cannot store the download", errno));
                         },
                         on_chunk);
  if (!status) return std::unexpected(status.error());
  if (*status < 200 || *status > 299) {
    return fail("Download request failed with status: " + std::to_string(*status));
  }
  if (on_finish) on_finish();
  if (auto verified = check.finish(); !verified) return std::unexpected(verified.error());
  return std::move(*file);
}

}  // namespace shell::updater
