/*
 * Gives the updater tests real tools to work against: child processes, folders that clean up after
 * themselves, signed archives and a local HTTPS server. External commands go through spawn(), with
 * run() adding output capture and the wait for an exit status, and run_ok() turning a bad status
 * into a test failure. Archives, signatures and certificates are made by such commands and pass
 * between steps as files, which the text and Base64 helpers read back. HttpsServer keeps its
 * process for the object's lifetime and shares its folder and request log with it. in_child()
 * forks instead, to measure the memory of a function in this program.
 */
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace updater_test {

fs::path tools_dir() { return UPDATER_TEST_TOOLS; }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The temporary directory may itself be reached through a link. The resolved path lets tests
  // compare it with paths that other code has resolved.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders left read-only by a test must not keep their contents.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != decltype(it){};
       it.increment(ec)) {
    // The iterator enters a folder only on increment, so the rights added here come in time for
    // its contents to be listed. Links are left out because fs::permissions follows them and would
    // change a target that may lie outside this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {

// Starts a command without waiting for it and returns its pid, or -1 when it cannot be started.
// `args` must not be empty, as its first element is the program. A negative `stdout_fd` leaves the
// child with this process's standard output.
pid_t spawn(const std::vector<std::string>& args, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Reads until end of file, which a pipe reports only once every copy of its write end is closed. A
// read error also ends the loop, and what came before it is returned.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A command killed by a signal has no exit status, so it gives -1, as a failed wait does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run(const std::vector<std::string>& args, std::string* output) {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the command from inheriting the pipe's own descriptors. The copy that dup2
  // makes as its standard output does not carry the flag and stays open.
  if (output != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = spawn(args, fds[1]);
  if (output != nullptr) {
    // This process's write end has to go before the read, or read_all() would wait for an end of
    // file that never comes. Reading also comes before waiting: a command that writes more than
    // the pipe holds would otherwise block and never exit.
    close(fds[1]);
    if (pid > 0) *output = read_all(fds[0]);
    close(fds[0]);
  }
  return pid > 0 ? wait_for(pid) : -1;
}

void run_ok(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += a + " ";
  // ASSERT_EQ returns from this function only, so the caller carries on after a failure.
  ASSERT_EQ(run(args), 0) << line;
}

// A file that cannot be opened reads as empty text, not as an error, so requests() gives an empty
// list when there is no log.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  const auto text = read_text(path);
  return {text.begin(), text.end()};
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of the statement, so another process started next
  // finds the whole text.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string base64(const std::string& bytes) {
  // The length macro counts the terminating NUL: 3 bytes need 4 characters, so it gives 5 and the
  // resize below leaves 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string from_base64(const std::string& text) {
  // Decoding never lengthens the text (4 characters give at most 3 bytes), so its size is room
  // enough. With no characters to ignore and no end pointer passed, a line break or trailing text
  // makes the call fail.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not Base64: " + text);
  }
  out.resize(length);
  return out;
}

// A root that cannot be opened gives an empty map. Empty folders do not show up, so comparing two
// trees says nothing about them.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it){};
       it.increment(ec)) {
    const auto relative = it->path().lexically_relative(root).string();
    // Links come first because is_regular_file() follows them and would record the target's
    // content in place of the link.
    if (it->is_symlink()) {
      tree[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      tree[relative] = read_text(it->path());
    }
  }
  return tree;
}

std::map<std::string, std::string> bundle_tree(std::map<std::string, std::string> files) {
  files[".quillory-bundle"] = "";
  return files;
}

// Writes over files of the same name but removes nothing, so files from an earlier bundle at
// `root` stay.
void make_bundle(const fs::path& root, const std::map<std::string, std::string>& files) {
  fs::create_directories(root);
  write_text(root / ".quillory-bundle", "");
  for (const auto& [name, content] : files) write_text(root / name, content);
  if (files.contains("quillory")) fs::permissions(root / "quillory", static_cast<fs::perms>(0755));
}

void tar_gz(const fs::path& parent, const std::string& name, const fs::path& out) {
  run_ok({"tar", "czf", out.string(), "-C", parent.string(), name});
}

void craft_archive(const fs::path& out, const std::vector<std::string>& entries, bool store) {
  std::vector<std::string> args = {"python3", (tools_dir() / "craft_archive.py").string()};
  if (store) args.push_back("--store");
  args.push_back(out.string());
  args.insert(args.end(), entries.begin(), entries.end());
  run_ok(args);
}

namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB.
long status_kib(std::string_view field) {
  std::istringstream in(read_text("/proc/self/status"));
  for (std::string line; std::getline(in, line);) {
    // stol skips the blanks after the field name and stops at the unit: "VmRSS:   1234 kB" gives
    // 1234.
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

}  // namespace

// The child sends one line of the form "1234 text" through a pipe, growth first. The text may hold
// spaces itself, so the split is at the first one. Failures that `body` records with EXPECT stay
// in the child's copy of the test state; only the returned text reaches the caller.
ChildRun in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long start = status_kib("VmRSS:");
    // Resets the peak to the current size, so that only what the body uses counts.
    write_text("/proc/self/clear_refs", "5");
    const std::string text = body();
    const std::string report = std::to_string(status_kib("VmHWM:") - start) + " " + text;
    (void)!write(fds[1], report.data(), report.size());
    // Leaves without running destructors or exit handlers, which would otherwise act on the
    // parent's folders and server from the child.
    _exit(0);
  }
  close(fds[1]);
  const std::string report = read_all(fds[0]);
  close(fds[0]);
  wait_for(pid);
  ChildRun run;
  const auto space = report.find(' ');
  // A child that ended before its write leaves an empty report, which has no space in it.
  if (space == std::string::npos) return {"the child died: " + report};
  run.peak_growth_kib = std::stol(report.substr(0, space));
  run.text = report.substr(space + 1);
  return run;
}

SigningKey::SigningKey(const fs::path& dir) : secret_(dir / "key.sec") {
  fs::create_directories(dir);
  std::string chatter;
  // A constructor cannot use ASSERT_EQ, which returns a value-less result from the function, so a
  // failure is recorded and construction goes on.
  EXPECT_EQ(
      run({"minisign", "-G", "-W", "-f", "-p", (dir / "key.pub").string(), "-s", secret_.string()},
          &chatter),
      0)
      << chatter;
  pubkey_ = base64(read_text(dir / "key.pub"));
}

std::string SigningKey::sign(const fs::path& file, bool legacy) const {
  // Separate names let both kinds of signature lie beside the same file.
  const auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> args = {"minisign", "-S",
                                   "-s",       secret_.string(),
                                   "-m",       file.string(),
                                   "-x",       sig,
                                   "-t",       "release signed by the test"};
  if (legacy) args.push_back("-l");
  run_ok(args);
  return base64(read_text(sig));
}

HttpsServer::HttpsServer(const fs::path& dir)
    : root_(dir / "www"),
      log_(dir / "requests.log"),
      ca_file_(dir / "ca.pem"),
      other_ca_file_(dir / "other-ca.pem") {
  fs::create_directories(root_);
  if (run({"sh", (tools_dir() / "make_certs.sh").string(), dir.string()}) != 0) {
    throw std::runtime_error("cannot make the test certificates");
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn({"python3", (tools_dir() / "https_server.py").string(), "--root", root_.string(),
                "--log", log_.string(), "--cert", (dir / "server.pem").string(), "--key",
                (dir / "server.key").string()},
               fds[1]);
  close(fds[1]);
  // read_all() returns only at end of file, so the server has to close its standard output after
  // the "PORT n" line while it keeps running. A server that dies early closes it too, and the
  // missing port is then reported.
  const auto announced = read_all(fds[0]);
  close(fds[0]);
  if (pid_ <= 0 || std::sscanf(announced.c_str(), "PORT %d", &port_) != 1) {
    throw std::runtime_error("the HTTPS server did not start: " + announced);
  }
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the server, so that it has ended before the owner of its folder goes on to remove it.
    wait_for(pid_);
  }
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::set_routes(const std::string& json) const {
  write_text(root_ / "routes.json", json);
}

std::vector<std::string> HttpsServer::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(read_text(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void HttpsServer::clear_requests() const { write_text(log_, ""); }

}  // namespace updater_test
