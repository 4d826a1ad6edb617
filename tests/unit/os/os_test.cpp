// The Linux OS layer: per-user folders, the languages listing, the executable path.
#include <gtest/gtest.h>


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

}  // namespace
