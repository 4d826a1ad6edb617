#include "install.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <list>
#include <random>
#include <thread>

#include "rename_faults.h"
#include "support.h"
#include "shell/detail/unique_fd.h"
#include "unpack.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

using Tree = std::map<std::string, std::string>;

shell::Result<void> install_file(const fs::path& archive, const fs::path& executable,
                                 const MainThreadRunner& runner = {}) {
  const shell::UniqueFd file(open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  return install_bundle(file.get(), executable, runner);
}

const Tree old_files = {{"quillory", "old binary"},
                        {"libshell_gtk.so", "old module"},
                        {"VERSION", "0.1.6"},
                        {"lib/old.so", "old"}};
const Tree new_files = {{"quillory", "new binary"},
                        {"libshell_gtk.so", "new module"},
                        {"VERSION", "0.1.7"},
                        {"share/new.txt", "new"}};

TEST(BundlePath, FollowsTheExecutablesFolder) {
  const std::pair<const char*, const char*> rows[] = {
      {"/opt/lib/quillory/quillory", "/opt/lib/quillory"},
      {"/Applications/Quillory.app/Contents/MacOS/quillory", "/Applications/Quillory.app"},
      {"/x/Contents/MacOS/sub/quillory", "/x/Contents"},
      {"/usr/bin/quillory", "/usr/bin"},
  };
  for (const auto& [executable, bundle] : rows) {
    EXPECT_EQ(bundle_path_from_executable(executable), bundle) << executable;
  }
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    tmp_ = dir_.path() / "tmp";
    fs::create_directories(tmp_);
    tmpdir_ = std::make_unique<ScopedEnv>("TMPDIR", tmp_.string());
    bundle_ = dir_.path() / "apps" / "quillory";
    make_bundle(bundle_, old_files);
    fs::create_directories(outside());
  }

  fs::path outside() const { return dir_.path() / "outside"; }

  // tar czf of a bundle with `files` under the top-level folder `top`.
  fs::path archive_of(const Tree& files, const std::string& top = "quillory",
                      bool with_marker = true) {
    const auto staging = dir_.path() / ("staging-" + std::to_string(++archives_));
    if (with_marker) {
      make_bundle(staging / top, files);
    } else {
      for (const auto& [name, content] : files) write_text(staging / top / name, content);
    }
    const auto out = dir_.path() / ("release-" + std::to_string(archives_) + ".tar.gz");
    tar_gz(staging, top, out);
    return out;
  }

  shell::Result<void> install(const fs::path& archive, const MainThreadRunner& runner = {}) {
    return install_file(archive, bundle_ / "quillory", runner);
  }

  void expect_no_work_folders() const {
    EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder";
    for (const auto& e : fs::directory_iterator(bundle_.parent_path())) {
      EXPECT_EQ(e.path(), bundle_) << "left beside the bundle";
    }
  }

  TempDir dir_;
  fs::path tmp_;
  fs::path bundle_;
  std::unique_ptr<ScopedEnv> tmpdir_;
  int archives_ = 0;
};

TEST_F(Install, PutsTheArchivesBundleAtTheBundlePathWhateverItsTopFolder) {
  const auto archive = archive_of(new_files, "Quillory-0.1.7-linux");
  fs::create_symlink("VERSION", dir_.path() / "staging-1/Quillory-0.1.7-linux/VERSION.link");
  fs::create_symlink("/etc", dir_.path() / "staging-1/Quillory-0.1.7-linux/etc.link");
  tar_gz(dir_.path() / "staging-1", "Quillory-0.1.7-linux", archive);

  const auto installed = install(archive);
  ASSERT_TRUE(installed) << installed.error().message;
  auto expected = bundle_tree(new_files);
  expected["VERSION.link"] = "-> VERSION";
  expected["etc.link"] = "-> /etc";  // a link is unpacked as a link, never followed
  EXPECT_EQ(tree_of(bundle_), expected);
  EXPECT_EQ(fs::status(bundle_).permissions(), static_cast<fs::perms>(0755));
  expect_no_work_folders();
}

TEST_F(Install, NeverReplacesAFolderThatIsNotTheProgramsBundle) {
  // A program started from a shared folder such as /usr/bin or a build tree.
  fs::remove(bundle_ / ".quillory-bundle");
  EXPECT_FALSE(install(archive_of(new_files)));
  EXPECT_EQ(tree_of(bundle_), old_files);

  // An archive that does not carry the mark is no bundle of the program either.
  write_text(bundle_ / ".quillory-bundle", "");
  EXPECT_FALSE(install(archive_of(new_files, "quillory", false)));
  EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files));
  expect_no_work_folders();
}

TEST_F(Install, RefusesArchivesThatAreNotGzipCompressedTar) {
  write_text(dir_.path() / "garbage", "not an archive at all");
  const auto plain_tar = dir_.path() / "plain.tar";
  make_bundle(dir_.path() / "plain" / "quillory", new_files);
  run_ok({"tar", "cf", plain_tar.string(), "-C", (dir_.path() / "plain").string(), "quillory"});
  const auto truncated = dir_.path() / "truncated.tar.gz";
  auto bytes = read_text(archive_of(new_files));
  write_text(truncated, bytes.substr(0, bytes.size() / 2));

  for (const auto& archive : {dir_.path() / "garbage", plain_tar, truncated}) {
    EXPECT_FALSE(install(archive)) << archive;
    EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files));
  }
  expect_no_work_folders();
}

TEST_F(Install, RefusesEntriesThatLeaveTheNewBundle) {
  const auto out = outside().string();
  write_text(outside() / "target", "outside");
  const std::vector<std::vector<std::string>> archives = {
      {"file:../x=evil"},
      {"file:quillory/../../x=evil"},
      {"file:" + out + "/abs=evil"},
      {"symlink:quillory/link=" + out, "file:quillory/link/x=evil"},
      {"symlink:quillory/link=../../../outside", "file:quillory/link/x=evil"},
      {"symlink:quillory/a=" + out, "symlink:quillory/b=a", "file:quillory/b/x=evil"},
      {"symlink:quillory/d=" + out, "dir:quillory/d/sub"},
      {"hardlink:quillory/h=" + out + "/target", "file:quillory/h=evil"},
      {"symlink:quillory/l=" + out, "hardlink:quillory/h=quillory/l/target",
       "file:quillory/h=evil"},
      {"hardlink:quillory/h=../x"},
      {"file:README=outside the top folder"},
  };
  for (const auto& entries : archives) {
    std::vector<std::string> all = {"dir:quillory", "file:quillory/.quillory-bundle="};
    all.insert(all.end(), entries.begin(), entries.end());
    all.push_back("file:quillory/VERSION=0.1.7");
    const auto archive = dir_.path() / "crafted.tar.gz";
    craft_archive(archive, all);
    EXPECT_FALSE(install(archive)) << entries.back();
    EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files)) << entries.back();
    EXPECT_EQ(tree_of(outside()), Tree({{"target", "outside"}})) << entries.back();
    EXPECT_FALSE(fs::exists(dir_.path() / "x")) << entries.back();
  }
  expect_no_work_folders();
}

TEST_F(Install, AnEntryOverAnEarlierLinkReplacesTheLink) {
  const auto out = outside().string();
  write_text(outside() / "target", "outside");
  const auto archive = dir_.path() / "crafted.tar.gz";
  craft_archive(
      archive,
      {"dir:quillory", "file:quillory/.quillory-bundle=", "exe:quillory/quillory=new binary",
       "file:quillory/libshell_gtk.so=new module", "symlink:quillory/s=" + out + "/target",
       "file:quillory/s=file", "symlink:quillory/t=" + out + "/target",
       "hardlink:quillory/h=quillory/t", "file:quillory/h=file"});
  const auto installed = install(archive);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(tree_of(bundle_), bundle_tree({{"quillory", "new binary"},
                                           {"libshell_gtk.so", "new module"},
                                           {"s", "file"},
                                           {"h", "file"},
                                           {"t", "-> " + out + "/target"}}));
  EXPECT_EQ(tree_of(outside()), Tree({{"target", "outside"}}));
}

// A signed archive that would leave no program to start is refused before anything is swapped.
TEST_F(Install, RefusesABundleWithoutTheExecutableAndItsBackendModule) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // besides the top folder and the marker
    bool installs;
  };
  const std::string out = outside().string();
  write_text(outside() / "quillory", "outside");
  const Case cases[] = {
      {"only the marker", {}, false},
      {"no backend module", {"exe:quillory/quillory=new binary"}, false},
      {"no executable", {"file:quillory/libshell_gtk.so=new module"}, false},
      {"an executable without execute permission",
       {"file:quillory/quillory=new binary", "file:quillory/libshell_gtk.so=new module"},
       false},
      {"a folder in the executable's place",
       {"exe:quillory/quillory/x=new binary", "file:quillory/libshell_gtk.so=new module"},
       false},
      {"an executable that links outside the bundle",
       {"symlink:quillory/quillory=" + out + "/quillory", "file:quillory/libshell_gtk.so=m"},
       false},
      {"an executable that links inside the bundle",
       {"dir:quillory/bin", "exe:quillory/bin/quillory=new binary",
        "symlink:quillory/quillory=bin/quillory", "file:quillory/libshell_gtk.so=new module"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> entries = {"dir:quillory", "file:quillory/.quillory-bundle="};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    const auto archive = dir_.path() / "crafted.tar.gz";
    craft_archive(archive, entries);
    const auto installed = install(archive);
    EXPECT_EQ(installed.has_value(), c.installs)
        << (installed ? "installed" : installed.error().message);
    if (c.installs) {
      EXPECT_EQ(read_text(bundle_ / "quillory"), "new binary");
      fs::remove_all(bundle_);
      make_bundle(bundle_, old_files);
    }
    EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files));
    EXPECT_EQ(tree_of(outside()), Tree({{"quillory", "outside"}}));
    expect_no_work_folders();
  }
}

class InstallWithoutExchange : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    rename_faults() = {.exchange_error = EINVAL, .failing_renames = 0, .rename_calls = 0};
  }
  void TearDown() override { rename_faults() = {}; }
};

TEST_F(InstallWithoutExchange, MovesTheBundleAsideThenTheNewOneIn) {
  const auto installed = install(archive_of(new_files));
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(rename_faults().rename_calls, 2);
  EXPECT_EQ(tree_of(bundle_), bundle_tree(new_files));
  expect_no_work_folders();
}

TEST_F(InstallWithoutExchange, PutsThePreviousBundleBackWhenTheNewOneCannotMoveIn) {
  const auto archive = archive_of(new_files);
  rename_faults().failing_renames = 0b010;  // the move in; the move aside and back pass
  EXPECT_FALSE(install(archive));
  EXPECT_EQ(rename_faults().rename_calls, 3);
  EXPECT_EQ(tree_of(bundle_), bundle_tree(old_files));
  expect_no_work_folders();
}

TEST_F(InstallWithoutExchange, KeepsThePreviousBundleWhenEvenTheMoveBackFails) {
  const auto archive = archive_of(new_files);
  rename_faults().failing_renames = 0b110;  // the move in and the move back
  const auto installed = install(archive);
  ASSERT_FALSE(installed);
  EXPECT_FALSE(fs::exists(bundle_));
  // The error names where the previous bundle is, and it is still whole there.
  const auto& message = installed.error().message;
  const auto kept = fs::path(message.substr(message.find(tmp_.string())));
  EXPECT_EQ(kept.filename(), "current_app");
  EXPECT_EQ(tree_of(kept), bundle_tree(old_files));
}

// Runs `body` in a child process, as the unprivileged user "nobody" when the test runs as root
// (whom no permission stops); the child's text comes back.
std::string in_unprivileged_child(const fs::path& owned, const std::function<std::string()>& body) {
  if (geteuid() == 0) run_ok({"chown", "-R", "65534:65534", owned.string()});
  return in_child([&] {
           if (geteuid() != 0 ||
               (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)) {
             return body();
           }
           return std::string("cannot drop privileges");
         })
      .text;
}

class PrivilegedInstall : public Install {
 protected:
  void SetUp() override {
    // A place whose name a shell would act on if it were spliced into a script.
    place_ = dir_.path() / "it's a $(touch pwned) `touch pwned` \"place\"";
    Install::SetUp();
    fs::rename(bundle_.parent_path(), place_);
    bundle_ = place_ / "quillory";
    const auto bin = dir_.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(tools_dir() / "fake_pkexec.sh", bin / "pkexec");
    fs::copy_file(tools_dir() / "fake_mv.sh", bin / "mv");
    for (const char* tool : {"pkexec", "mv"}) {
      fs::permissions(bin / tool, static_cast<fs::perms>(0755));
    }
    fs::permissions(dir_.path(), static_cast<fs::perms>(0755));
    env_.emplace_back("PATH", bin.string() + ":" + std::getenv("PATH"));
    env_.emplace_back("FAKE_PKEXEC_LOG", (dir_.path() / "pkexec.log").string());
    env_.emplace_back("FAKE_PKEXEC_GRANT", place_.string());
    env_.emplace_back("FAKE_MV_LOG", mv_log().string());
    archive_ = archive_of(new_files);
  }

  fs::path mv_log() const { return dir_.path() / "mv.log"; }

  // Installs in an unprivileged child with the bundle's folder read-only to it.
  std::string install_without_rights() {
    fs::permissions(place_, static_cast<fs::perms>(0555));
    return in_unprivileged_child(dir_.path(), [&] {
      int runs = 0;
      const MainThreadRunner runner = [&](std::function<void()> task) -> shell::Result<void> {
        ++runs;
        task();
        return {};
      };
      const auto installed = install_file(archive_, bundle_ / "quillory", runner);
      return (installed ? std::string("installed") : installed.error().message) +
             " runs=" + std::to_string(runs);
    });
  }

  std::vector<std::string> pkexec_arguments() const {
    std::vector<std::string> args;
    std::string current;
    for (const char c : read_text(dir_.path() / "pkexec.log")) {
      if (c == '\0') {
        args.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    return args;
  }

  // The fallback moves the privileged script made.
  std::size_t moves() const {
    const auto log = read_text(mv_log());
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  void expect_nothing_spliced() const {
    EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
    EXPECT_FALSE(fs::exists(place_ / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  }

  fs::path place_;
  fs::path archive_;
  std::list<ScopedEnv> env_;
};

TEST_F(PrivilegedInstall, ExchangesAtomicallyWithAdministratorRightsWhenThePlaceIsReadOnly) {
  EXPECT_EQ(install_without_rights(), "installed runs=1");
  EXPECT_EQ(tree_of(bundle_), bundle_tree(new_files));
  EXPECT_EQ(moves(), 0u) << "the exchange needs no moves";

  const auto args = pkexec_arguments();
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[0], "/bin/sh");
  EXPECT_EQ(args[1], "-c");
  EXPECT_EQ(args[2].find(place_.string()), std::string::npos) << "paths stay out of the script";
  EXPECT_EQ(args[3], "sh");
  EXPECT_EQ(fs::path(args[4]).parent_path(), tmp_);
  EXPECT_EQ(args[5], bundle_.string());
  EXPECT_EQ(fs::path(args[6]).filename(), "current_app");
  EXPECT_EQ(fs::path(args[6]).parent_path().parent_path(), tmp_);
  EXPECT_EQ(args[7], std::to_string(SYS_renameat2));
  expect_nothing_spliced();
  expect_no_work_folders();
}

// What the privileged script does when the exchange is refused or missing, or the dialog is
// declined.
TEST_F(PrivilegedInstall, EndsWithAWholeBundleWhateverTheScriptMeets) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* outcome;  // the start of the install's outcome
    std::size_t moves;
    bool replaced;
  };
  const Case cases[] = {
      {"no exchange: moved aside, then in",
       {{"FAKE_PKEXEC_NO_EXCHANGE", "1"}},
       "installed",
       2,
       true},
      {"no exchange, the move in fails: moved back",
       {{"FAKE_PKEXEC_NO_EXCHANGE", "1"}, {"FAKE_MV_FAIL", "2"}},
       "the privileged replacement failed; the bundle is unchanged",
       3,
       false},
      {"no exchange, the move aside fails",
       {{"FAKE_PKEXEC_NO_EXCHANGE", "1"}, {"FAKE_MV_FAIL", "1"}},
       "the privileged replacement failed; the bundle is unchanged",
       1,
       false},
      {"the exchange is not allowed even so",
       {{"FAKE_PKEXEC_GRANT", ""}},
       "the privileged replacement failed; the bundle is unchanged",
       0,
       false},
      {"the dialog is declined",
       {{"FAKE_PKEXEC_DECLINE", "1"}},
       "administrator rights were not granted",
       0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::list<ScopedEnv> env;
    for (const auto& [name, value] : c.env) env.emplace_back(name, value);
    fs::remove(mv_log());
    const auto outcome = install_without_rights();
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    EXPECT_EQ(moves(), c.moves);
    EXPECT_EQ(tree_of(bundle_), bundle_tree(c.replaced ? new_files : old_files));
    EXPECT_EQ(pkexec_arguments().size(), 8u);
    expect_nothing_spliced();
    expect_no_work_folders();
    if (c.replaced) {  // back to the previous bundle for the next case
      fs::permissions(place_, static_cast<fs::perms>(0755));
      fs::remove_all(bundle_);
      make_bundle(bundle_, old_files);
    }
  }
}

TEST_F(PrivilegedInstall, KeepsThePreviousBundleWhenEvenTheMoveBackFails) {
  ScopedEnv no_exchange("FAKE_PKEXEC_NO_EXCHANGE", "1");
  ScopedEnv failing("FAKE_MV_FAIL", "2 3");
  const auto outcome = install_without_rights();
  EXPECT_FALSE(fs::exists(bundle_));
  const auto at = outcome.find(tmp_.string());
  ASSERT_NE(at, std::string::npos) << outcome;
  const auto kept = fs::path(outcome.substr(at, outcome.find(" runs=") - at));
  EXPECT_EQ(kept.filename(), "current_app");
  EXPECT_EQ(tree_of(kept), bundle_tree(old_files));
  expect_nothing_spliced();
}

// The install is killed at random moments; the bundle is always wholly the old or the new one.
TEST_F(Install, KilledAtAnyMomentLeavesAWholeBundle) {
  Tree small_old = old_files, small_new = new_files;
  for (int i = 0; i < 300; ++i) {
    small_old["data/old-" + std::to_string(i)] = std::string(4096, char('a' + i % 26));
    small_new["data/new-" + std::to_string(i)] = std::string(4096, char('A' + i % 26));
  }
  fs::remove_all(bundle_);
  make_bundle(bundle_, small_old);
  const Tree trees[2] = {bundle_tree(small_old), bundle_tree(small_new)};
  const fs::path archives[2] = {archive_of(small_old), archive_of(small_new)};
  const auto executable = bundle_ / "quillory";

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(install_file(archives[1], executable));
  const auto duration = std::chrono::steady_clock::now() - start;
  int current = 1;

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * 3 / 2);
  int replaced = 0;
  for (int round = 0; round < 50; ++round) {
    const int next = 1 - current;
    const pid_t pid = fork();
    if (pid == 0) _exit(install_file(archives[next], executable) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    const auto tree = tree_of(bundle_);
    if (tree == trees[next]) {
      current = next;
      ++replaced;
    } else {
      ASSERT_EQ(tree, trees[current]) << "round " << round << ": the bundle is mixed or missing";
    }
    // A killed install leaves its work folders behind; the next start cleans nothing up, so
    // clear them here to keep each round alike.
    for (const auto& e : fs::directory_iterator(tmp_)) fs::remove_all(e.path());
  }
  std::cout << "killed installs: " << replaced << " of 50 had replaced the bundle\n";
  EXPECT_GT(replaced, 0);
  EXPECT_LT(replaced, 50);
}

}  // namespace
