#include "unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/detail/unique_fd.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
constexpr std::size_t read_block = 64 * 1024;

// The entry's path below the top-level directory; nullopt for the top-level directory itself.
Result<std::optional<fs::path>> below_top_level(std::string_view path) {
  if (path.starts_with('/'))
    return fail("archive entry with an absolute path: " + std::string(path));
  fs::path below;
  bool top_level = true;
  for (std::string_view rest = path; !rest.empty();) {
    const auto slash = rest.find('/');
    const auto component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (component == "..")
      return fail("archive entry with a \"..\" component: " + std::string(path));
    if (top_level) {
      top_level = false;
      continue;
    }
    if (component.empty() || component == ".") continue;
    below /= component;
  }
  if (below.empty()) return std::nullopt;
  return below;
}

// As many links as the system itself follows in one lookup.
constexpr int max_links = 40;

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

}  // namespace

Result<fs::path> resolve_inside(int root, const fs::path& relative) {
  std::vector<std::string> walked;  // real folders below root, or ones still to be made
  std::deque<std::string> ahead;
  for (const auto& part : relative) ahead.push_back(part.string());
  int links = 0;
  while (!ahead.empty()) {
    std::string part = std::move(ahead.front());
    ahead.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (walked.empty()) return fail("leads out of the bundle");
      walked.pop_back();
      continue;
    }
    walked.push_back(std::move(part));
    const auto at = joined(walked);
    struct stat st {};
    if (fstatat(root, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return fail(std::string("cannot be looked up (") + std::strerror(errno) + ")");
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!ahead.empty() && !S_ISDIR(st.st_mode)) return fail("lies below a file");
      continue;
    }
    if (++links > max_links) return fail("lies below too many links");
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(root, at.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
      return fail("lies below a link that cannot be read");
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.starts_with('/')) return fail("leads out of the bundle");
    walked.pop_back();
    const fs::path target_path(target);
    ahead.insert(ahead.begin(), target_path.begin(), target_path.end());
  }
  return fs::path(joined(walked));
}

namespace {

// Where an entry lands: its folders resolved, so that writing it follows no link.
Result<fs::path> destination_of(int root_fd, const fs::path& root, const fs::path& below,
                                std::string_view original) {
  auto folders = resolve_inside(root_fd, below.parent_path());
  if (!folders) {
    return fail("archive entry refused (" + std::string(original) + "): its folder " +
                folders.error().message);
  }
  return root / *folders / below.filename();
}

std::string archive_error(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return std::string(what) + (text ? std::string(": ") + text : std::string());
}

Result<void> copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return fail(archive_error(reader, "the archive is damaged"));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return fail(archive_error(writer, "an archive entry could not be written"));
    }
  }
}

}  // namespace

Result<void> unpack_bundle(int archive_fd, const fs::path& destination) {
  const UniqueFd root(open(destination.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return fail("cannot open the unpack folder: " + std::string(std::strerror(errno)));
  if (lseek(archive_fd, 0, SEEK_SET) != 0) return fail("the update archive cannot be read");

  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("libarchive could not be initialised");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The paths handed to the writer are absolute (inside `destination`), so the writer's own
  // absolute-path refusal cannot apply; the entry paths are checked above before that. They
  // hold no link in their folders, so the writer's refusal of one only backs that up.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(reader.get(), archive_fd, read_block) != ARCHIVE_OK) {
    return fail(archive_error(reader.get(), "the update is not a gzip-compressed tar archive"));
  }

  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(archive_error(reader.get(), "the archive is damaged"));
    // Only a gzip stream is an update archive; libarchive would also read a bare tar.
    if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
      return fail("the update is not gzip-compressed");
    }

    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return fail("archive entry without a readable path");
    const std::string path = raw_path;
    auto below = below_top_level(path);
    if (!below) return std::unexpected(below.error());

    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return fail("archive entry of an unsupported type: " + path);
    }
    if (!*below) {
      if (hardlink != nullptr || type != AE_IFDIR) {
        return fail("archive entry outside the top-level directory: " + path);
      }
      continue;  // the top-level directory becomes `destination` itself
    }
    auto target = destination_of(root.get(), destination, **below, path);
    if (!target) return std::unexpected(target.error());
    archive_entry_set_pathname(entry, target->c_str());

    if (hardlink != nullptr) {
      auto link_below = below_top_level(hardlink);
      if (!link_below) return std::unexpected(link_below.error());
      if (!*link_below) return fail("archive hard link to the top-level directory: " + path);
      auto link_target = destination_of(root.get(), destination, **link_below, hardlink);
      if (!link_target) return std::unexpected(link_target.error());
      archive_entry_set_hardlink(entry, link_target->c_str());
    }

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return fail(archive_error(writer.get(), "archive entry refused (" + path + ")"));
    }
    if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return fail(
          archive_error(writer.get(), "archive entry could not be finished (" + path + ")"));
    }
  }
  // Directory modes and times are applied here, after their contents exist.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return fail(archive_error(writer.get(), "the unpacked bundle could not be finished"));
  }
  return {};
}

}  // namespace shell::updater
