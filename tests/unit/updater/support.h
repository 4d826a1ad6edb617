#pragma once
// Real peers for the updater tests: folders, commands, minisign keys, archives, an HTTPS server.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace updater_test {

namespace fs = std::filesystem;

// Where the helper scripts live.
fs::path tools_dir();

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using quillory::testing::ScopedEnv;

// Runs a command found on PATH; its exit status (-1 when it did not exit). Output, when asked
// for, is the command's standard output.
int run(const std::vector<std::string>& args, std::string* output = nullptr);
// Same, failing the current test unless the status is 0.
void run_ok(const std::vector<std::string>& args);

std::string read_text(const fs::path& path);
std::vector<std::uint8_t> read_bytes(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);
std::string base64(const std::string& bytes);
std::string from_base64(const std::string& text);

// Relative path -> content of every regular file; symbolic links as "-> target".
std::map<std::string, std::string> tree_of(const fs::path& root);
// The files plus the bundle marker, as tree_of lists a bundle.
std::map<std::string, std::string> bundle_tree(std::map<std::string, std::string> files);
// Creates `root` with these files (parents made as needed) and the bundle marker; "quillory",
// the program's executable, gets mode 0755.
void make_bundle(const fs::path& root, const std::map<std::string, std::string>& files);
// tar czf OUT -C PARENT NAME
void tar_gz(const fs::path& parent, const std::string& name, const fs::path& out);
// Entries as craft_archive.py takes them; `store` leaves the content uncompressed.
void craft_archive(const fs::path& out, const std::vector<std::string>& entries,
                   bool store = false);

// What `body` returned in a child process, and how far the child's resident memory rose at its
// peak above what it started with.
struct ChildRun {
  std::string text;
  long peak_growth_kib = 0;
};
ChildRun in_child(const std::function<std::string()>& body);

// A passwordless minisign key pair made with the minisign tool.
class SigningKey {
 public:
  explicit SigningKey(const fs::path& dir);
  // Base64 of the public-key file, as the updater is configured with it.
  const std::string& pubkey() const { return pubkey_; }
  // Base64 of the signature file of `file`; legacy signs the data itself instead of its digest.
  std::string sign(const fs::path& file, bool legacy = false) const;

 private:
  fs::path secret_;
  std::string pubkey_;
};

// The Python HTTPS server on 127.0.0.1 with a certificate from a test CA.
class HttpsServer {
 public:
  explicit HttpsServer(const fs::path& dir);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(const std::string& path) const;
  const fs::path& root() const { return root_; }
  const fs::path& ca_file() const { return ca_file_; }
  const fs::path& other_ca_file() const { return other_ca_file_; }
  // routes.json of the server (see https_server.py); "{}" for none.
  void set_routes(const std::string& json) const;
  // The logged requests so far (JSON lines), and forgetting them.
  std::vector<std::string> requests() const;
  void clear_requests() const;

 private:
  fs::path root_;
  fs::path log_;
  fs::path ca_file_;
  fs::path other_ca_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace updater_test
