#include "unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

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

bool is_within(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

// Walks `relative` from `root` the way the system will when the entry is written: a link met on
// the way is resolved, and the walk must stay inside `root`. Components that do not exist yet
// become plain directories.
bool resolves_inside(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const auto& component : relative) {
    const fs::path next = at / component;
    struct stat st {};
    if (lstat(next.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(next.c_str(), resolved) == nullptr) return false;
      at = resolved;
      if (!is_within(root, at)) return false;
    } else {
      at = next;
    }
  }
  return true;
}

Result<fs::path> destination_of(const fs::path& root, const fs::path& below,
                                std::string_view original) {
  if (!resolves_inside(root, below.parent_path())) {
    return fail("archive entry would land outside the bundle: " + std::string(original));
  }
  return root / below;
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

Result<void> unpack_bundle(std::span<const std::uint8_t> bytes, const fs::path& destination) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("libarchive could not be initialised");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The paths handed to the writer are absolute (inside `destination`), so the writer's own
  // absolute-path refusal cannot apply; the entry paths are checked above before that.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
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
    auto target = destination_of(destination, **below, path);
    if (!target) return std::unexpected(target.error());
    archive_entry_set_pathname(entry, target->c_str());

    if (hardlink != nullptr) {
      auto link_below = below_top_level(hardlink);
      if (!link_below) return std::unexpected(link_below.error());
      if (!*link_below) return fail("archive hard link to the top-level directory: " + path);
      auto link_target = destination_of(destination, **link_below, hardlink);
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
