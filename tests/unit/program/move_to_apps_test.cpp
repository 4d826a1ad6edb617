// Move to Applications: detection, language choice, texts, the alert's parts, the answer guard
// and the bundle copy on real folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "move_to_apps/alert.h"
#include "move_to_apps/move.h"
#include "move_to_apps/translocation.h"

namespace {

namespace fs = std::filesystem;

TEST(TranslocatedBundle, VolumesAndTranslocationQualify) {
  struct Case {
    std::string executable;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Volumes/Quillory/Quillory.app/Contents/MacOS/quillory", "/Volumes/Quillory/Quillory.app"},
      {"/private/var/folders/x/T/AppTranslocation/1F2E/d/Quillory.app/Contents/MacOS/quillory",
       "/private/var/folders/x/T/AppTranslocation/1F2E/d/Quillory.app"},
      {"relative/AppTranslocation/Q.app/Contents/MacOS/q", "relative/AppTranslocation/Q.app"},
      {"/Volumes/Q/Q.app/Contents/MacOS/q/", "/Volumes/Q/Q.app"},  // trailing separator
      {"/Volumes/Q/..app/Contents/MacOS/q", "/Volumes/Q/..app"},
      {"/Applications/Quillory.app/Contents/MacOS/quillory", std::nullopt},
      {"/volumes/Quillory/Quillory.app/Contents/MacOS/quillory", std::nullopt},
      {"/x/apptranslocation/Quillory.app/Contents/MacOS/quillory", std::nullopt},
      {"/Volumes/Quillory/Quillory.APP/Contents/MacOS/quillory", std::nullopt},
      {"/Volumes/Quillory/.app/Contents/MacOS/quillory", std::nullopt},
      {"/Volumes/Quillory/Quillory/Contents/MacOS/quillory", std::nullopt},
      {"/Volumes/Quillory/Quillory.app.zip/Contents/MacOS/quillory", std::nullopt},
      {"/Volumes.app/Contents/MacOS/quillory", std::nullopt},  // /Volumes.app: no "/Volumes/"
      {"/Contents/MacOS/quillory", std::nullopt},              // the bundle would be "/"
      {"/MacOS/quillory", std::nullopt},
      {"quillory", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quillory::translocated_bundle(c.executable), c.bundle) << c.executable;
}

TEST(TranslocatedBundle, InvalidUtf8IsTestedOnItsRenderingAndHandedOnUnchanged) {
  const std::string bundle = "/Volumes/Qu\xFF\xC3illory/Quill\x80ory.app";
  EXPECT_EQ(quillory::translocated_bundle(bundle + "/Contents/MacOS/quillory"), bundle);
  // The invalid bytes become U+FFFD before the test, and never swallow a separator.
  EXPECT_EQ(quillory::translocated_bundle("/Vol\xE2\x82umes/Q.app/Contents/MacOS/q"), std::nullopt);
  EXPECT_EQ(quillory::translocated_bundle("/x\xF0/AppTranslocation/Q.app/Contents/MacOS/q"),
            "/x\xF0/AppTranslocation/Q.app");
}

TEST(MoveLanguage, FirstQuotedEntryLowerCasedAgainstTheCodesInOrder) {
  struct Case {
    std::string listing;
    std::string language;
  } cases[] = {
      {"(\n    \"en-US\",\n    \"de-DE\"\n)\n", "en"},
      {"(\n    \"zh-Hant-TW\"\n)\n", "zh"},
      {"(\n    \"pt-PT\"\n)\n", "pt"},
      {"(\n    \"DE-de\"\n)\n", "de"},
      {"(\n    \"ja\"\n)\n", "ja"},
      {"(\"fr-CA\")", "fr"},
      {"(\"es-419\")", "es"},
      {"(\"kok-IN\")", "ko"},         // Konkani: any text beginning with a code selects it
      {"(\"\xE2\x84\xAAo\")", "ko"},  // KELVIN SIGN lower-cases to an ASCII k
      {"(\"\")", "en"},
      {"(\n    \"nl-NL\"\n)\n", "en"},
      {"(\n    en-US\n)\n", "en"},  // no double quote at all
      {"", "en"},
      {"(\n    \"De\n", "de"},  // one quote: the text to the end
      {"\"\nde\"", "en"},       // the entry begins with the line feed
      {"\xFF\"ko\"", "ko"},
      {"\"\xFFko\"", "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quillory::move_language(c.listing), c.language) << c.listing;
}

TEST(MoveTexts, EveryLanguageHasItsTextsWithOneLineFeedInTheMessage) {
  for (const char* code : {"en", "ko", "ja", "zh", "de", "fr", "es", "pt"}) {
    const auto& texts = quillory::move_texts(code);
    EXPECT_EQ(std::count(texts.message.begin(), texts.message.end(), '\n'), 1) << code;
    EXPECT_EQ(texts.error.find('\n'), std::string_view::npos) << code;
    EXPECT_FALSE(texts.move.empty() || texts.not_now.empty()) << code;
  }
  EXPECT_EQ(quillory::move_texts("en").move, "Move to Applications");
  EXPECT_EQ(quillory::move_texts("xx").move, "Move to Applications");
  // The typographic marks, as bytes: U+201E/U+201C, U+201C/U+201D, U+2019, U+300C/U+300D and
  // U+FF1F, U+00BF, and the plain space before the French question mark.
  EXPECT_TRUE(quillory::move_texts("de").error.ends_with("\xE2\x80\x9EProgramme\xE2\x80\x9C."));
  EXPECT_TRUE(quillory::move_texts("zh").message.contains(
      "\xE2\x80\x9C\xE5\xBA\x94\xE7\x94\xA8\xE7\xA8\x8B\xE5\xBA\x8F\xE2\x80\x9D"));
  EXPECT_TRUE(quillory::move_texts("zh").message.contains("\xEF\xBC\x9F\n"));
  EXPECT_TRUE(
      quillory::move_texts("fr").message.contains(" l\xE2\x80\x99"
                                                  "app "));
  EXPECT_TRUE(quillory::move_texts("fr").message.contains("Applications ?\n"));
  EXPECT_TRUE(quillory::move_texts("ja").message.contains("\xE3\x80\x8C"));
  EXPECT_TRUE(quillory::move_texts("ja").message.contains("\xE3\x80\x8D"));
  EXPECT_TRUE(quillory::move_texts("ja").message.contains("\xEF\xBC\x9F\n"));
  EXPECT_TRUE(quillory::move_texts("es").message.starts_with("\xC2\xBFMover Quillory"));
  EXPECT_TRUE(quillory::move_texts("ko").message.starts_with("Quillory\xEC\x9D\x84 "));
}

TEST(AlertText, SplitAtTheFirstLineFeed) {
  struct Case {
    std::string text, message, informative;
  } cases[] = {
      {"Move Quillory to your Applications folder?\nOpened straight from the download window, it "
       "can't install updates.",
       "Move Quillory to your Applications folder?",
       "Opened straight from the download window, it can't install updates."},
      {"no line feed", "no line feed", ""},
      {"\nall informative", "", "all informative"},
      {"one\ntwo\nthree", "one", "two\nthree"},
      {"ends\n", "ends", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto parts = quillory::split_alert_text(c.text);
    EXPECT_EQ(parts.message, c.message) << c.text;
    EXPECT_EQ(parts.informative, c.informative) << c.text;
  }
}

TEST(AlertText, NulsAreLeftOut) {
  using namespace std::string_literals;
  EXPECT_EQ(quillory::ns_string("O\0K"s), "OK");
  EXPECT_EQ(quillory::ns_string("\0\0a\0b\0"s), "ab");
  EXPECT_EQ(quillory::ns_string("\xC3\xA4"), "\xC3\xA4");
}

TEST(MoveAccepted, OnlyTheMoveButtonAfter400Milliseconds) {
  constexpr std::uint64_t ms = 1'000'000;
  const std::uint64_t shown = 5000 * ms;
  struct Case {
    shell::Result<std::int64_t> pressed;
    std::uint64_t answered;
    bool accepted;
  } cases[] = {
      {0, shown + 399 * ms, false},
      {0, shown + 400 * ms - 1, false},
      {0, shown + 400 * ms, true},
      {0, shown + 60'000 * ms, true},
      {1, shown + 900 * ms, false},
      {-1, shown + 900 * ms, false},
      {shell::fail("no alert"), shown + 900 * ms, false},
      {0, shown - 1000 * ms, false},  // a clock that went back counts as no time at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quillory::move_accepted(c.pressed, shown, c.answered), c.accepted)
        << (c.answered - shown) / ms;
  }
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    char pattern[] = "/tmp/quillory-move-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path); }
};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A bundle with a nested file, an executable and a link inside, as cp -a must keep them.
fs::path make_bundle(const fs::path& at) {
  write(at / "Contents/MacOS/quillory", "#!/bin/sh\n");
  fs::permissions(at / "Contents/MacOS/quillory", fs::perms::owner_all);
  write(at / "Contents/Resources/page.html", "<p>new</p>");
  fs::create_symlink("Resources/page.html", at / "Contents/link.html");
  return at;
}

TEST(CopyBundle, CopiesIntoAnEmptyPlaceKeepingModesAndLinks) {
  TempFolder temp;
  auto source = make_bundle(temp.path / "Volumes/Quillory.app");
  auto destination = temp.path / "Applications/Quillory.app";
  fs::create_directories(destination.parent_path());
  ASSERT_TRUE(quillory::copy_bundle(source, destination));
  EXPECT_EQ(read(destination / "Contents/Resources/page.html"), "<p>new</p>");
  EXPECT_EQ(fs::status(destination / "Contents/MacOS/quillory").permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(fs::read_symlink(destination / "Contents/link.html"), "Resources/page.html");
  EXPECT_TRUE(fs::exists(source / "Contents/MacOS/quillory")) << "the source stays";
}

TEST(CopyBundle, OlderBundleIsReplacedWhole) {
  TempFolder temp;
  auto source = make_bundle(temp.path / "src/Quillory.app");
  auto destination = temp.path / "Applications/Quillory.app";
  write(destination / "Contents/Resources/old-only.txt", "old");
  write(destination / "Contents/Resources/page.html", "<p>old</p>");
  ASSERT_TRUE(quillory::copy_bundle(source, destination));
  EXPECT_FALSE(fs::exists(destination / "Contents/Resources/old-only.txt"));
  EXPECT_EQ(read(destination / "Contents/Resources/page.html"), "<p>new</p>");
}

TEST(CopyBundle, LinkAtTheDestinationIsRemovedNotFollowed) {
  TempFolder temp;
  auto source = make_bundle(temp.path / "src/Quillory.app");
  auto elsewhere = temp.path / "elsewhere";
  write(elsewhere / "keep.txt", "keep");
  auto destination = temp.path / "Applications/Quillory.app";
  fs::create_directories(destination.parent_path());
  fs::create_directory_symlink(elsewhere, destination);
  ASSERT_TRUE(quillory::copy_bundle(source, destination));
  EXPECT_FALSE(fs::is_symlink(destination));
  EXPECT_TRUE(fs::exists(destination / "Contents/MacOS/quillory"));
  EXPECT_EQ(read(elsewhere / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(elsewhere / "Contents"));
}

TEST(CopyBundle, PlainFileFailsWithoutCopying) {
  TempFolder temp;
  auto source = make_bundle(temp.path / "src/Quillory.app");
  auto destination = temp.path / "Applications/Quillory.app";
  write(destination, "a file");
  EXPECT_FALSE(quillory::copy_bundle(source, destination));
  EXPECT_EQ(read(destination), "a file");
}

TEST(CopyBundle, FailingCopyFails) {
  TempFolder temp;
  auto source = make_bundle(temp.path / "src/Quillory.app");
  // No such source; a destination folder that does not exist.
  EXPECT_FALSE(quillory::copy_bundle(temp.path / "missing.app", temp.path / "A/Quillory.app"));
  EXPECT_FALSE(quillory::copy_bundle(source, temp.path / "no/such/folder/Quillory.app"));
  // Paths that begin with '-' are paths, not options of the copy.
  fs::create_directories(temp.path / "-dash");
  const auto cwd = fs::current_path();
  fs::current_path(temp.path);
  EXPECT_TRUE(quillory::copy_bundle(source, "-dash/Quillory.app"));
  EXPECT_TRUE(fs::exists(temp.path / "-dash/Quillory.app/Contents/MacOS/quillory"));
  fs::current_path(cwd);
}

}  // namespace
