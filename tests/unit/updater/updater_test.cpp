/*
 * Runs the updater from the version check to the replaced bundle, against a local HTTPS server and
 * archives signed on the spot. The suite shares the server, the keys and one signed release, while
 * a test gets its own installed bundle and publishes the manifest it needs. The usual path is
 * publish(), then update_available(), then download_and_install(), after which the bundle's tree
 * and the server's request log are compared with what is expected. The last tests go below that
 * level, to the helper process that makes the HTTP requests and to the frames it answers with.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "download.h"
#include "http.h"
#include "http_frames.h"
#include "shell/os.h"
#include "support.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro and Clang answers __has_feature. The feature test sits in an #if of its own
// because a preprocessor without __has_feature could not parse it, even behind a defined() check
// on the same line.
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

const std::map<std::string, std::string> old_files = {
    {"quillory", "0.1.6 binary"}, {"libshell_gtk.so", "0.1.6 module"}, {"VERSION", "0.1.6"}};
// The file in share/ has no counterpart in the old release, so an install has to create a folder
// as well as replace files.
const std::map<std::string, std::string> new_files = {{"quillory", "0.1.7 binary"},
                                                      {"libshell_gtk.so", "0.1.7 module"},
                                                      {"VERSION", "0.1.7"},
                                                      {"share/notes.txt", "new in 0.1.7"}};

// This process's HTTP helpers, those that ended but are not reaped yet included.
std::vector<int> http_helpers() {
  // The kernel lists children under the thread that started them, so all threads are searched. An
  // ended child keeps its entry and its name until it is waited for, which is why an empty result
  // proves that the helpers were reaped. The name has 13 characters and so fits the 15 that comm
  // can hold.
  std::vector<int> found;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int pid = 0; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "quillory-http") found.push_back(pid);
    }
  }
  return found;
}

// One server, keys and signed release for the suite; a fresh bundle for every test.
class UpdaterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the server and keys live in the folder, release() is a path below the
    // server's root, and the archive must exist before it is signed.
    dir_ = new TempDir;
    server_ = new HttpsServer(dir_->path() / "server");
    key_ = new SigningKey(dir_->path() / "key");
    other_key_ = new SigningKey(dir_->path() / "other-key");
    make_bundle(dir_->path() / "staging" / "Quillory-0.1.7", new_files);
    tar_gz(dir_->path() / "staging", "Quillory-0.1.7", release());
    signature_ = new std::string(key_->sign(release()));
    legacy_signature_ = new std::string(key_->sign(release(), true));
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, so the server has stopped before its folder is removed.
    delete legacy_signature_;
    delete signature_;
    delete other_key_;
    delete key_;
    delete server_;
    delete dir_;
  }
  static fs::path release() { return server_->root() / "release.tar.gz"; }

  void SetUp() override {
    // The counter gives a test a path that no earlier one has installed to.
    bundle_ = dir_->path() / ("apps-" + std::to_string(++tests_)) / "quillory";
    make_bundle(bundle_, old_files);
    server_->set_routes("{}");
    server_->clear_requests();
    // The server's root is shared, so a manifest published by the previous test would still be
    // offered.
    fs::remove(server_->root() / "latest.json");
  }

  // Describes an installed 0.1.6 that works as it stands; tests change single fields of the result
  // to get the case they want.
  Config config() const {
    return Config{.endpoint = server_->url("/latest.json"),
                  .pubkey = key_->pubkey(),
                  .current_version = *shell::SemVer::parse("0.1.6"),
                  .targets = build_targets(),
                  .executable_path = bundle_ / "quillory",
                  .run_on_main_thread = {}};
  }

  static void publish(const nlohmann::json& manifest) {
    write_text(server_->root() / "latest.json", manifest.dump());
  }
  // A complete, valid manifest for the shared release. Tests remove or replace parts of it, so
  // what they change is the only cause of a different outcome.
  static nlohmann::json manifest(const std::string& version) {
    return {{"version", version},
            {"notes", "Faster."},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", server_->url("/release.tar.gz")}, {"signature", *signature_}}}}}};
  }

  // The Updater is gone when this returns, so the tests use the Update it found without it.
  shell::Result<std::optional<Update>> check(const Config& c) const {
    auto updater = Updater::create(c);
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
  }
  shell::Result<std::optional<Update>> check() const { return check(config()); }

  Update update_available() {
    auto found = check();
    EXPECT_TRUE(found) << found.error().message;
    EXPECT_TRUE(found && *found);
    // A function that returns a value cannot use ASSERT, so after a failed check the caller goes
    // on with an empty Update.
    return found && *found ? **found : Update{};
  }

  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> parsed;
    for (const auto& line : server_->requests()) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }

  // Loopback only: an environment proxy must not see the test's requests.
  ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
  ScopedEnv no_proxy_upper_{"NO_PROXY", "127.0.0.1"};
  // Members are initialized for each test after SetUpTestSuite has run, so server_ is set by then.
  // The test CA is trusted only while the fixture lives.
  ScopedEnv trust_{"SSL_CERT_FILE", server_->ca_file().string()};
  fs::path bundle_;

  static inline TempDir* dir_ = nullptr;
  static inline HttpsServer* server_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
  static inline std::string* signature_ = nullptr;
  static inline std::string* legacy_signature_ = nullptr;
  static inline int tests_ = 0;
};

TEST_F(UpdaterTest, RefusesAConfigurationItCannotUseSafely) {
  // Each configuration is the working one with a single field spoiled, so a refusal can have no
  // other reason.
  auto plain = config();
  plain.endpoint = "http://127.0.0.1/latest.json";
  EXPECT_FALSE(Updater::create(plain));
  auto bad_key = config();
  // The configured key is Base64 of the whole public-key file, which is more than the key's own
  // line.
  bad_key.pubkey = "RWTAKcsyhbNnuunOKtW/Y1MtGM9kihLb2e2PEdpcMAoyJ/1PTzULFO9q";  // a bare key line
  EXPECT_FALSE(Updater::create(bad_key));
  auto relative = config();
  relative.executable_path = "quillory";
  EXPECT_FALSE(Updater::create(relative));
  auto no_targets = config();
  no_targets.targets.clear();
  EXPECT_FALSE(Updater::create(no_targets));
}

TEST_F(UpdaterTest, NoContentMeansNoUpdate) {
  server_->set_routes(R"({"/latest.json": {"status": 204}})");
  const auto found = check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_FALSE(*found);
  // One request shows that an empty answer is taken as final and not tried again.
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(UpdaterTest, OnlyAGreaterVersionIsAnUpdate) {
  // A pre-release ranks below its release, so 0.1.6-beta.1 is older than the installed 0.1.6,
  // while 0.1.7-beta.1 is newer. Build metadata counts here too: 0.1.6+1 is offered over 0.1.6,
  // although SemVer precedence by itself would rank them equal.
  const std::pair<const char*, bool> rows[] = {
      {"0.1.6", false},        {"0.1.5", false},  {"0.0.9", false},
      {"0.1.6-beta.1", false}, {"0.1.7", true},   {"v0.1.7", true},
      {"0.1.7-beta.1", true},  {"0.1.6+1", true}, {"0.2.0", true},
  };
  for (const auto& [version, is_update] : rows) {
    publish(manifest(version));
    const auto found = check();
    ASSERT_TRUE(found) << version << ": " << found.error().message;
    EXPECT_EQ(found->has_value(), is_update) << version;
  }
  // Without "version" the release's "name" is read instead, and its leading v does not appear in
  // the result.
  auto by_name = manifest("0.1.7");
  by_name.erase("version");
  by_name["name"] = "v0.1.7";
  publish(by_name);
  const auto update = update_available();
  EXPECT_EQ(update.version.to_string(), "0.1.7");
  EXPECT_EQ(update.current_version.to_string(), "0.1.6");
  EXPECT_EQ(update.target, "linux-x86_64");
  EXPECT_EQ(update.download_url, server_->url("/release.tar.gz"));
  EXPECT_EQ(update.signature, *signature_);
  EXPECT_EQ(update.notes, "Faster.");
  EXPECT_EQ(update.pub_date, "2026-12-01T10:00:00Z");
}

TEST_F(UpdaterTest, AManifestThatBreaksTheDataModelIsAnError) {
  auto other_platform = manifest("0.1.7");
  other_platform["platforms"] = {
      {"darwin-x86_64", {{"url", server_->url("/r")}, {"signature", "s"}}}};
  auto top_level_without_signature = manifest("0.1.7");
  top_level_without_signature.erase("platforms");
  top_level_without_signature["url"] = server_->url("/release.tar.gz");
  auto bad_date = manifest("0.1.7");
  bad_date["pub_date"] = "1 December 2026";
  // In turn: no entry for this platform, a top-level url without its signature, and a date in
  // another format. The version is newer in all three, so none may pass as "no update".
  for (const auto& json : {other_platform, top_level_without_signature, bad_date}) {
    publish(json);
    EXPECT_FALSE(check()) << json.dump();
  }
  write_text(server_->root() / "latest.json", "<html>not json</html>");
  EXPECT_FALSE(check());
  // A manifest is held in memory, so its size is bounded: this one is valid JSON of 2 MiB.
  auto padded = manifest("0.1.7").dump();
  // The blanks go in just before the closing brace, where JSON allows them, so only the size can
  // be the reason for the refusal.
  padded.insert(padded.size() - 1, std::string(2 << 20, ' '));
  write_text(server_->root() / "latest.json", padded);
  EXPECT_FALSE(check());
  server_->set_routes(R"({"/latest.json": {"status": 500}})");
  EXPECT_FALSE(check());
  server_->set_routes(R"({"/latest.json": {"status": 404}})");
  EXPECT_FALSE(check());
}

TEST_F(UpdaterTest, ChecksAndDownloadsWithTheirOwnHeadersThroughRedirects) {
  // The manifest exists only at the new place, so finding an update proves that the redirect was
  // followed.
  server_->set_routes(R"({"/latest.json": {"location": "/moved/latest.json"}})");
  write_text(server_->root() / "moved" / "latest.json", manifest("0.1.7").dump());
  const auto update = update_available();
  std::size_t chunks = 0;
  std::size_t received = 0;
  std::optional<std::uint64_t> announced;
  int finished = 0;
  const auto installed = update.download_and_install(
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        ++chunks;
        received += length;
        announced = total;
      },
      [&] { ++finished; });
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_GT(chunks, 0u);
  // The callback gets the length of each piece, not a running total, so the sum has to equal the
  // file's size.
  EXPECT_EQ(received, fs::file_size(release()));
  EXPECT_EQ(announced, fs::file_size(release()));
  EXPECT_EQ(finished, 1);

  const auto seen = requests();
  // The redirected check makes two requests and the download a third.
  ASSERT_EQ(seen.size(), 3u);
  const std::string agent = "quillory-updater/0.1.6";
  EXPECT_EQ(seen[0]["path"], "/latest.json");
  EXPECT_EQ(seen[1]["path"], "/moved/latest.json");
  EXPECT_EQ(seen[2]["path"], "/release.tar.gz");
  // The second request is the redirected one: it must carry the same headers as the first.
  for (int i : {0, 1}) {
    EXPECT_EQ(seen[i]["accept"], "application/json");
    EXPECT_EQ(seen[i]["user_agent"], agent);
  }
  EXPECT_EQ(seen[2]["accept"], "application/octet-stream");
  EXPECT_EQ(seen[2]["user_agent"], agent);
}

TEST_F(UpdaterTest, InstallsASignedReleaseOverTheBundle) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    make_bundle(bundle_, old_files);
    // make_bundle() deletes nothing, so the first round's share/notes.txt would remain and hide a
    // second install that failed to write it.
    fs::remove_all(bundle_ / "share");
    auto json = manifest("0.1.7");
    // The other form of manifest: url and signature at the top level, with no table of platforms.
    json.erase("platforms");
    json["url"] = server_->url("/release.tar.gz");
    json["signature"] = legacy ? *legacy_signature_ : *signature_;
    publish(json);
    const auto installed = update_available().download_and_install({}, {});
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(tree_of(bundle_), bundle_tree(new_files));
  }
}

TEST_F(UpdaterTest, InstallsNothingWithoutAValidDownloadAndSignature) {
  write_text(dir_->path() / "other-bytes", "other bytes");
  const std::string other_bytes_signature = key_->sign(dir_->path() / "other-bytes");
  const std::string other_key_signature = other_key_->sign(release());
  // One signature covers the right archive but comes from another key; the other comes from the
  // right key but covers other bytes.
  for (const auto& signature : {other_key_signature, other_bytes_signature}) {
    auto json = manifest("0.1.7");
    json["platforms"]["linux-x86_64"]["signature"] = signature;
    publish(json);
    // The check itself still succeeds, since a signature can only be verified against the
    // downloaded archive.
    EXPECT_FALSE(update_available().download_and_install({}, {}));
    EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files));
  }

  auto missing = manifest("0.1.7");
  missing["platforms"]["linux-x86_64"]["url"] = server_->url("/missing.tar.gz");
  publish(missing);
  const auto installed = update_available().download_and_install({}, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Download request failed with status: 404");
  EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files));
}

// The download goes to a file as it arrives, never wholly into memory, and stops at its limit.
TEST_F(UpdaterTest, LargeReleasesStayOutOfMemoryAndWithinTheLimit) {
  constexpr std::uint64_t mib = 1 << 20;
  constexpr std::uint64_t download_limit = max_download_bytes;
  constexpr std::uint64_t legacy_limit = SignatureCheck::legacy_max_bytes;
  // Stored uncompressed, so that each archive is as large as its content.
  const auto release_of = [](const std::string& name, std::uint64_t size) {
    const auto archive = server_->root() / (name + ".tar.gz");
    craft_archive(
        archive,
        {"dir:Quillory-0.1.7",
         "file:Quillory-0.1.7/.quillory-bundle=", "exe:Quillory-0.1.7/quillory=0.1.7 binary",
         "file:Quillory-0.1.7/libshell_gtk.so=0.1.7 module", "file:Quillory-0.1.7/VERSION=0.1.7",
         "zeros:Quillory-0.1.7/data=" + std::to_string(size)},
        true);
    return archive;
  };
  // Twice the legacy limit, yet within the general one: the same archive installs with a prehashed
  // signature and is refused with a legacy one.
  const auto large = release_of("large", 2 * legacy_limit);
  // One MiB over the limit, so the refusal comes from the bound itself and not from some far
  // larger size.
  const auto too_large = release_of("too-large", download_limit + mib);
  ASSERT_GT(fs::file_size(too_large), download_limit);

  struct Case {
    const char* name;
    fs::path archive;
    bool legacy;
    const char* routes;
    const char* outcome;  // the start of what download_and_install gives
  };
  // Without an announced length the limit cannot be applied up front, so this route reaches the
  // check on the bytes as they arrive.
  const std::string unannounced = R"({"/too-large.tar.gz": {"length": false}})";
  const Case cases[] = {
      {"a large release", large, false, "{}", "installed"},
      {"a release over the limit", too_large, false, "{}",
       "the response announces more than the limit"},
      {"a release that grows past the limit unannounced", too_large, false, unannounced.c_str(),
       "the response grew past the limit"},
      // A legacy signature covers the data itself, which verifying it then needs at once.
      {"a large release with a legacy signature", large, true, "{}",
       "the response announces more than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that installed leaves its data file behind, which make_bundle() would keep and the
    // comparison with the old files would then report.
    fs::remove_all(bundle_);
    make_bundle(bundle_, old_files);
    const TempDir tmp;
    // A private temporary folder makes any file that the download leaves behind visible at the end
    // of the row.
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    server_->set_routes(c.routes);
    auto json = manifest("0.1.7");
    json["platforms"]["linux-x86_64"] = {{"url", server_->url("/" + c.archive.filename().string())},
                                         {"signature", key_->sign(c.archive, c.legacy)}};
    publish(json);
    const auto update = update_available();

    // A child process gives each row a memory peak of its own. What it installs is on disk, so
    // this process can inspect the bundle afterwards.
    const auto run = in_child([&] {
      const auto installed = update.download_and_install({}, {});
      return installed ? std::string("installed") : installed.error().message;
    });
    EXPECT_TRUE(run.text.starts_with(c.outcome)) << run.text;
    // AddressSanitizer keeps freed memory in quarantine, so resident memory does not tell.
    if (!address_sanitizer) {
      // The figure is in KiB, so the bound is 49152 KiB, or 48 MiB.
      EXPECT_LT(run.peak_growth_kib, 48 * 1024);
    }
    std::cout << "figures: " << c.name << ": " << fs::file_size(c.archive) / mib
              << " MiB archive, peak memory growth " << run.peak_growth_kib / 1024 << " MiB\n";
    // The view compares the characters; two const char* would compare addresses.
    if (std::string_view(c.outcome) == "installed") {
      EXPECT_EQ(read_text(bundle_ / "VERSION"), "0.1.7");
      EXPECT_EQ(fs::file_size(bundle_ / "data"), 2 * legacy_limit);
    } else {
      // A plain truth check keeps a failure from printing the contents of both trees, which may
      // include the large data file.
      EXPECT_TRUE(tree_of(bundle_) == bundle_tree(old_files)) << "the bundle changed";
    }
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the download's file is left";
  }
}

TEST_F(UpdaterTest, TrustsOnlyTheConfiguredAuthorities) {
  publish(manifest("0.1.7"));
  // Replaces the fixture's trusted CA with one that did not sign the server's certificate, until
  // the end of this test.
  ScopedEnv untrusted("SSL_CERT_FILE", server_->other_ca_file().string());
  const auto found = check();
  ASSERT_FALSE(found);
  // The connection has to fail during the TLS handshake, before any request is sent that the
  // server could log.
  EXPECT_TRUE(requests().empty());
}

TEST_F(UpdaterTest, AHelperThatIsStoppedOrRefusedEndsItsRequestAndIsReaped) {
  // Larger than the pipe and the sockets hold, so that the helper is still sending when stopped.
  const auto archive = server_->root() / "huge.tar.gz";
  // The content is 64 MiB of zeros, stored without compression so that all of it has to be sent.
  craft_archive(archive,
                {"dir:Quillory-0.1.7", "file:Quillory-0.1.7/.quillory-bundle=",
                 "exe:Quillory-0.1.7/quillory=0.1.7 binary",
                 "file:Quillory-0.1.7/libshell_gtk.so=0.1.7 module",
                 "zeros:Quillory-0.1.7/data=" + std::to_string(64 << 20)},
                true);
  auto json = manifest("0.1.7");
  json["platforms"]["linux-x86_64"] = {{"url", server_->url("/huge.tar.gz")},
                                       {"signature", key_->sign(archive)}};
  publish(json);
  const auto update = update_available();
  const TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());

  std::vector<int> stopped;
  const auto installed = update.download_and_install(
      [&](std::size_t, std::optional<std::uint64_t>) {
        // Pieces already on their way may still arrive after the kill. The search is repeated
        // until a helper is found, and from then on the callback does nothing.
        if (!stopped.empty()) return;
        stopped = http_helpers();
        for (int pid : stopped) kill(pid, SIGKILL);
      },
      {});
  // One request is running, so exactly one helper may exist.
  EXPECT_EQ(stopped.size(), 1u);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message,
            "the updater's HTTP helper ended without an answer (signal 9)");
  // A helper that had ended but was not waited for would still be listed here.
  EXPECT_EQ(http_helpers(), std::vector<int>{});
  EXPECT_TRUE(tree_of(bundle_) == bundle_tree(old_files)) << "the bundle changed";
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "the download's file is left";

  // A caller that refuses the body: the helper is stopped and reaped before the call returns.
  const auto refused = http_get(
      {.url = server_->url("/huge.tar.gz"), .accept = "*/*", .max_body = 1 << 30},
      [](std::span<const std::uint8_t>) -> shell::Result<void> { return shell::fail("refused"); });
  // The callback's own error comes back unchanged. The body limit of 1 GiB is far above the 64 MiB
  // archive, so the limit is not what ended the request.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refused");
  EXPECT_EQ(http_helpers(), std::vector<int>{});
}

// Helpers that do not answer as the updater's does, in place of the real one beside this test.
TEST(HttpHelper, OneThatEndsSilentlyOrWritesNoFrameFailsTheRequestAndIsReaped) {
  // The helper beside the test binary has to be a symbolic link: its target is read here so that
  // it can be put back later.
  const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "quillory-http";
  const fs::path real = fs::read_symlink(helper);
  struct Restore {
    fs::path helper, real;
    ~Restore() {
      fs::remove(helper);
      fs::create_symlink(real, helper);
    }
  } restore{helper, real};
  const struct {
    const char* script;
    const char* outcome;
  } cases[] = {
      {"exit 3", "the updater's HTTP helper ended without an answer (exit status 3)"},
      // Left running, it would wait for ever on a pipe that no one reads.
      {"printf 'not a frame'; exec sleep 600",
       "the updater's HTTP helper ended without an answer (signal 9)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Without the removal, the first write would go through the link and overwrite the real
    // helper.
    fs::remove(helper);
    write_text(helper, std::string("#!/bin/sh\n") + c.script + "\n");
    fs::permissions(helper, fs::perms::owner_all);
    // Neither script looks at the request, so the address is never contacted.
    const auto got = http_get({.url = "https://127.0.0.1:9/", .accept = "*/*", .max_body = 1});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.outcome);
    EXPECT_EQ(http_helpers(), std::vector<int>{});
  }
}

TEST(HttpFrames, ReadBackAsWrittenAndNothingForOneCutOffTooLongOrUnknown) {
  // The frames read back from what `write` puts in a pipe.
  const auto read_back = [](const std::function<void(int)>& write) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // Everything is written before anything is read, which works only while the frames fit into
    // the pipe's buffer.
    write(ends[1]);
    // Closing the write end lets read_frame() find the end of a cut-off frame instead of waiting
    // for more bytes.
    close(ends[1]);
    std::vector<std::pair<FrameKind, std::string>> read;
    while (auto frame = read_frame(ends[0])) read.emplace_back(frame->kind, frame->rest);
    close(ends[0]);
    return read;
  };
  // Builds a frame by hand: one byte for the kind, four for the length in this machine's byte
  // order, then the rest. The length need not match what follows: raw('E', 5, "ab") announces five
  // bytes and delivers two.
  const auto raw = [](char kind, std::uint32_t length, const std::string& rest) {
    std::string bytes(1, kind);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes += rest;
    return [bytes](int fd) { EXPECT_TRUE(shell::os::write_all(fd, bytes)); };
  };

  const auto read = read_back([](int fd) {
    EXPECT_TRUE(write_frame(fd, FrameKind::piece, encode_number(7), "body"));
    EXPECT_TRUE(write_frame(fd, FrameKind::status, encode_number(204), {}));
    EXPECT_TRUE(write_frame(fd, FrameKind::error, {}, "no route"));
  });
  ASSERT_EQ(read.size(), 3u);
  // The two parts given to write_frame() come back joined, with the number first.
  EXPECT_EQ(read[0], std::pair(FrameKind::piece, encode_number(7) + "body"));
  EXPECT_EQ(read[1].first, FrameKind::status);
  EXPECT_EQ(decode_number(read[1].second), 204u);
  EXPECT_EQ(read[2], std::pair(FrameKind::error, std::string("no route")));
  EXPECT_EQ(decode_number("short"), std::nullopt);

  // An empty rest is a whole frame. It also shows that raw() lays out a frame correctly, so that
  // the refusals below are not due to the layout.
  EXPECT_EQ(read_back(raw('E', 0, "")).size(), 1u);
  EXPECT_EQ(read_back(raw('E', 5, "ab")).size(), 0u) << "cut off";
  // Three bytes fall short of the five that the kind and the length take.
  EXPECT_EQ(read_back([](int fd) { EXPECT_TRUE(shell::os::write_all(fd, "EEE")); }).size(), 0u)
      << "a cut-off header";
  // The length matches the one byte that follows, so only the kind is wrong.
  EXPECT_EQ(read_back(raw('X', 1, "a")).size(), 0u) << "an unknown kind";
  EXPECT_EQ(read_back(raw('P', max_frame_bytes + 1, "a")).size(), 0u) << "too long";
}

}  // namespace
