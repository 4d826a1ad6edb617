// The Linux OS layer: per-user folders, the languages listing, the executable path, processes,
// the bundle's modules and the files of the per-user folders.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "scoped_env.h"
#include "shell/os.h"

namespace {

using quillory::testing::ScopedEnv;

TEST(Os, PerUserFolders) {
  {
    ScopedEnv env;
    env.set("HOME", "/home/u");
    env.set("XDG_STATE_HOME", nullptr);
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(shell::os::app_log_dir("com.q").value(), "/home/u/.local/state/com.q");
    EXPECT_EQ(shell::os::app_config_dir("com.q").value(), "/home/u/.config/com.q");
  }
  {
    ScopedEnv env;
    env.set("HOME", "/home/u");
    env.set("XDG_STATE_HOME", "/s");
    env.set("XDG_CONFIG_HOME", "rel");
    EXPECT_EQ(shell::os::app_log_dir("com.q").value(), "/s/com.q");
    EXPECT_EQ(shell::os::app_config_dir("com.q").value(), "/home/u/.config/com.q")
        << "a relative XDG value is ignored";
  }
  {
    ScopedEnv env;
    env.set("HOME", nullptr);
    env.set("XDG_STATE_HOME", nullptr);
    EXPECT_FALSE(shell::os::app_log_dir("com.q").has_value());
  }
}

TEST(Os, LanguagesListingFromTheLocale) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"de:en", "fr_FR.UTF-8", nullptr, nullptr, "de"},
      {nullptr, "pt_BR.UTF-8", "ko_KR.UTF-8", "ja_JP.UTF-8", "pt-BR"},
      {nullptr, nullptr, "ko_KR.UTF-8", "ja_JP.UTF-8", "ko-KR"},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8@latin", "zh-TW"},
      {"", "C", nullptr, "de_DE.UTF-8", std::nullopt},  // LC_ALL=C decides: no language
      {nullptr, nullptr, nullptr, "POSIX", std::nullopt},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    auto listing = shell::os::preferred_languages_listing();
    if (c.tag) {
      ASSERT_TRUE(listing.has_value());
      EXPECT_EQ(*listing, "(\n    \"" + *c.tag + "\"\n)\n");
    } else {
      EXPECT_FALSE(listing.has_value()) << *listing;
    }
  }
}

TEST(Os, ExecutablePathAndArguments) {
  auto path = shell::os::executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->ends_with("/os_tests"));
  auto arguments = shell::os::process_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_TRUE(arguments[0].ends_with("os_tests"));
}

TEST(Os, BundledModulesOpenLazilyYetRefuseAMissingImportAtOnce) {
  auto module = shell::os::open_bundled_module("libtest_module.so");
  ASSERT_TRUE(module.has_value()) << module.error().message;
  auto entry = reinterpret_cast<int (*)()>(
      shell::os::module_entry(*module, "quillory_test_module_entry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 42);
  EXPECT_EQ(shell::os::module_entry(*module, "no_such_entry"), nullptr);

  // Refused when opened, naming what is missing, rather than ending the process at its call.
  auto missing = shell::os::open_bundled_module("libtest_module_missing_import.so");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message,
              ::testing::HasSubstr("quillory_test_function_nobody_defines"));
  EXPECT_FALSE(shell::os::open_bundled_module("libno_such_module.so").has_value());
}

TEST(Os, ProcessRunning) {
  EXPECT_TRUE(shell::os::process_running(::getpid()));
  EXPECT_TRUE(shell::os::process_running(1)) << "another user's process runs too";
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(shell::os::process_running(child));
  EXPECT_FALSE(shell::os::process_running(0));
}

struct Files : ::testing::Test {
  std::filesystem::path folder;
  void SetUp() override {
    char pattern[] = "/tmp/os-files-XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path with(const std::string& name, const std::string& content) const {
    std::ofstream(folder / name, std::ios::binary) << content;
    return folder / name;
  }
  std::filesystem::path fifo() const {
    auto path = folder / "fifo";
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  std::string read(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Files, ReadTakesRegularFilesUpToTheLimitOnly) {
  std::filesystem::create_symlink(with("target", "linked"), folder / "link");
  std::filesystem::create_symlink("/dev/zero", folder / "zero");
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {with("small", "{}"), "{}"},
      {with("empty", ""), ""},
      {with("at-limit", std::string(64, 'x')), std::string(64, 'x')},
      {with("over-limit", std::string(65, 'x')), std::nullopt},
      {folder / "link", "linked"},
      {folder / "missing", std::nullopt},
      {folder, std::nullopt},
      // Neither waits for a writer nor reads without end.
      {fifo(), std::nullopt},
      {folder / "zero", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::os::read_regular_file(c.path, 64), c.content) << c.path;
  }
}

TEST_F(Files, AppendCreatesFoldersAppendsAndTakesRegularFilesOnly) {
  auto path = folder / "a" / "b" / "log";
  for (const char* line : {"one\n", "two\n"}) {
    auto file = shell::os::AppendFile::open(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->append(line));
  }
  EXPECT_EQ(read(path), "one\ntwo\n");

  std::filesystem::create_symlink("/dev/null", folder / "null");
  auto pipe = fifo();
  EXPECT_FALSE(shell::os::AppendFile::open(pipe).has_value()) << "a FIFO without a reader";
  // With a reader the open would succeed: the kind of file refuses it.
  int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(shell::os::AppendFile::open(pipe).has_value()) << "a FIFO with a reader";
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
  EXPECT_FALSE(shell::os::AppendFile::open(folder / "null").has_value());
  EXPECT_FALSE(shell::os::AppendFile::open(folder).has_value());
}

}  // namespace
