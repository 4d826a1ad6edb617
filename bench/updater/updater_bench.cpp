// Verify + unpack of an update archive against `tar xzf` of the same file, and peak memory.
// The updater's side starts from the archive on disk, where the download leaves it.
//
// updater_bench ARCHIVE SIGNATURE PUBKEY WORKDIR [ROUNDS]
//   SIGNATURE and PUBKEY are files holding the Base64 texts the updater receives.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "minisign.h"
#include "unpack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The archive's bytes in pieces of a download's size, through the signature check.
bool verified(int fd, const shell::updater::PublicKey& key, const std::string& signature) {
  shell::updater::SignatureCheck check(key, signature);
  std::vector<std::uint8_t> piece(16 * 1024);
  for (;;) {
    const ssize_t n = read(fd, piece.data(), piece.size());
    if (n < 0) return false;
    if (n == 0) break;
    check.add(std::span(piece.data(), static_cast<std::size_t>(n)));
  }
  return bool(check.finish());
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

Run finish(pid_t pid, Clock::time_point start) {
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return {};
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// In a child of its own, so that its peak memory is only this work: verify the archive's
// signature over its bytes as they are read, then unpack it from the file.
Run run_updater(const fs::path& archive, const std::string& signature, const std::string& pubkey,
                const fs::path& out) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    const auto key = shell::updater::decode_public_key(pubkey);
    if (fd < 0 || !key || !verified(fd, *key, signature)) _exit(2);
    _exit(shell::updater::unpack_bundle(fd, out) ? 0 : 3);
  }
  return finish(pid, start);
}

Run run_tar(const fs::path& archive, const fs::path& out) {
  const std::string a = archive.string();
  const std::string o = out.string();
  std::vector<char*> argv = {const_cast<char*>("tar"),
                             const_cast<char*>("xzf"),
                             const_cast<char*>(a.c_str()),
                             const_cast<char*>("-C"),
                             const_cast<char*>(o.c_str()),
                             const_cast<char*>("--strip-components=1"),
                             nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0) return {};
  return finish(pid, start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ARCHIVE SIGNATURE PUBKEY WORKDIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const fs::path archive = argv[1];
  const auto signature = trimmed(read_file(argv[2]));
  const auto pubkey = trimmed(read_file(argv[3]));
  const fs::path work = argv[4];
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 5;
  const double archive_mb = double(fs::file_size(archive)) / 1e6;

  std::vector<double> ours, tars;
  long our_peak = 0, tar_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    // Alternate the order so that neither side always runs on a warmer cache.
    for (const bool updater_first : {round % 2 == 0, round % 2 != 0}) {
      const auto out = work / (updater_first ? "ours" : "tar");
      fs::remove_all(out);
      fs::create_directories(out);
      const Run run = updater_first ? run_updater(archive, signature, pubkey, fs::canonical(out))
                                    : run_tar(archive, out);
      if (!run.ok) {
        std::fprintf(stderr, "%s failed\n", updater_first ? "verify + unpack" : "tar xzf");
        return 1;
      }
      (updater_first ? ours : tars).push_back(run.seconds);
      auto& peak = updater_first ? our_peak : tar_peak;
      peak = std::max(peak, run.peak_kib);
    }
  }
  fs::remove_all(work / "ours");
  fs::remove_all(work / "tar");

  const double our_s = median(ours), tar_s = median(tars);
  const double our_mb = double(our_peak) * 1024 / 1e6;
  std::printf("archive: %.1f MB, %d rounds\n", archive_mb, rounds);
  std::printf("verify + unpack:        median %.3f s\n", our_s);
  std::printf("tar xzf:                median %.3f s\n", tar_s);
  std::printf("speed relative to tar:  %.2f (goal >= 0.80)\n", tar_s / our_s);
  std::printf("peak memory, updater:   %.1f MB (goal <= %.1f MB)\n", our_mb, archive_mb + 20);
  std::printf("peak memory, tar:       %.1f MB (tar's own process; gzip runs beside it)\n",
              double(tar_peak) * 1024 / 1e6);
  return 0;
}
