// Unpacking an update archive into a temporary folder. Input: a mode byte, then the archive:
// a tar that the harness gzips (even mode byte) or the bytes as they come (odd).
//
// Property: nothing lands outside the destination: the folders around it keep exactly what
// they held, and the file beside it keeps its content and its single link.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "unpack.h"

using namespace quillory::fuzz;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view sentinel_text = "outside the bundle\n";

// <sandbox>/outer/inner/bundle is the destination; <sandbox>/outer/beside.txt a file that an
// escaping entry could reach.
struct Sandbox {
  fs::path root;
  fs::path destination;
  fs::path sentinel;
  std::set<fs::path> layout;  // every path under root outside the destination
};

const Sandbox& sandbox() {
  static const Sandbox box = [] {
    std::string pattern = (fs::temp_directory_path() / "quillory-unpack-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Sandbox made;
    // The unpacker wants a destination free of symbolic links.
    made.root = fs::canonical(pattern);
    made.destination = made.root / "outer" / "inner" / "bundle";
    made.sentinel = made.root / "outer" / "beside.txt";
    fs::create_directories(made.destination);
    std::ofstream(made.sentinel) << sentinel_text;
    made.layout = {made.root / "outer", made.root / "outer" / "inner", made.destination,
                   made.sentinel};
    std::atexit([] { fs::remove_all(sandbox().root); });
    return made;
  }();
  return box;
}

std::vector<std::uint8_t> gzip(std::string_view tar) {
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();
  }
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(tar.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Entries may come without write or search permission; give them back before removing.
void empty_destination(const fs::path& destination) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(
           destination, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(destination, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(destination, error);
  if (error) broken("the destination can be emptied", destination.string(), error.message());
  fs::create_directory(destination);
}

void check_nothing_outside(const Sandbox& box) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(box.root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path() == box.destination) {
      it.disable_recursion_pending();
      continue;
    }
    if (!box.layout.contains(it->path())) broken("nothing lands outside", it->path().string());
  }
  std::ifstream in(box.sentinel);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct stat st {};
  if (text != sentinel_text || ::lstat(box.sentinel.c_str(), &st) != 0 || st.st_nlink != 1) {
    broken("the file beside the destination is untouched", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& box = sandbox();
  const auto archive = as_text(data + 1, size - 1);
  std::vector<std::uint8_t> bytes;
  if (data[0] % 2 == 0) {
    bytes = gzip(archive);
  } else {
    bytes.assign(data + 1, data + size);
  }
  // The unpacker reads from a file, where the download leaves the archive.
  static const int file = memfd_create("archive", MFD_CLOEXEC);
  if (file < 0 || ftruncate(file, 0) != 0 ||
      pwrite(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  (void)shell::updater::unpack_bundle(file, box.destination);
  check_nothing_outside(box);
  empty_destination(box.destination);
  return 0;
}
