/*
 * Unpacks crafted archives whose entries pass through symbolic or hard links, and checks where the
 * files end up. A table gives the archive entries and either the expected tree or no value for a
 * refusal. Every row gets a fresh destination and a fresh folder beside it, which must come out
 * unchanged whether the archive was accepted or not.
 */
#include "unpack.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support.h"
#include "shell/detail/unique_fd.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

using Tree = std::map<std::string, std::string>;

// Entries written under a link that the archive made earlier: through the link when it stays
// inside the new bundle, refused when it leads out, however it gets there.
TEST(Unpack, WritesThroughLinksThatStayInsideAndRefusesLinksLeadingOut) {
  const TempDir dir;
  const auto destination = dir.path() / "bundle";
  const auto outside = dir.path() / "outside";
  const std::string out = outside.string();
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // below the top folder "q"
    std::optional<Tree> unpacked;      // no value: refused
  };
  // Link targets resolve from the folder that holds the link: q/a/b/up=../../c goes from a/b up to
  // the bundle and down to c, which stays inside. From q/a, ../../outside goes one step further
  // and leaves it. A link that comes back in, such as ../bundle/real, is refused as well, because
  // the path steps out on its way.
  const Case cases[] = {
      {"a link to a folder beside it",
       {"dir:q/real", "symlink:q/alias=real", "file:q/alias/x=1"},
       Tree{{"real/x", "1"}, {"alias", "-> real"}}},
      {"a link up and down again",
       {"dir:q/a/b", "dir:q/c", "symlink:q/a/b/up=../../c", "file:q/a/b/up/x=1"},
       Tree{{"c/x", "1"}, {"a/b/up", "-> ../../c"}}},
      {"a chain of links",
       {"dir:q/real", "symlink:q/one=real", "symlink:q/two=one/", "file:q/two/x=1",
        "hardlink:q/h=q/two/x"},
       Tree{{"real/x", "1"}, {"h", "1"}, {"one", "-> real"}, {"two", "-> one/"}}},
      {"a link to the bundle itself",
       {"symlink:q/self=.", "file:q/self/self/x=1"},
       Tree{{"x", "1"}, {"self", "-> ."}}},
      {"a link to a folder made later",
       {"symlink:q/later=made", "file:q/later/x=1"},
       Tree{{"made/x", "1"}, {"later", "-> made"}}},
      {"an absolute link, even into the bundle",
       {"dir:q/real", "symlink:q/abs=" + destination.string() + "/real", "file:q/abs/x=evil"},
       std::nullopt},
      {"a link above the bundle", {"symlink:q/up=..", "file:q/up/x=evil"}, std::nullopt},
      {"a deeper link above the bundle",
       {"dir:q/a", "symlink:q/a/up=../../outside", "file:q/a/up/x=evil"},
       std::nullopt},
      {"a link out and back in",
       {"dir:q/real", "symlink:q/round=../bundle/real", "file:q/round/x=evil"},
       std::nullopt},
      {"a chain that leads out",
       {"symlink:q/one=" + out, "symlink:q/two=one", "file:q/two/x=evil"},
       std::nullopt},
      {"a hard link through a link out",
       {"symlink:q/one=..", "hardlink:q/h=q/one/outside/target"},
       std::nullopt},
      {"a loop of links", {"symlink:q/a=b", "symlink:q/b=a", "file:q/a/x=evil"}, std::nullopt},
      {"a file in a folder's place", {"file:q/f=1", "file:q/f/x=evil"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share these folders, so leftovers of one would show up in the next one's tree.
    fs::remove_all(destination);
    fs::remove_all(outside);
    fs::create_directories(destination);
    // Bait for the hard link row: q/one=.. leads to the folder holding both, and
    // one/outside/target is then this file.
    write_text(outside / "target", "outside");
    // The top folder is not part of the result: q/real/x is expected as real/x below the
    // destination.
    std::vector<std::string> entries = {"dir:q"};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    const auto archive = dir.path() / "crafted.tar.gz";
    craft_archive(archive, entries);

    const shell::UniqueFd file(open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    const auto unpacked = unpack_bundle(file.get(), destination);
    EXPECT_EQ(unpacked.has_value(), c.unpacked.has_value())
        << (unpacked ? "unpacked" : unpacked.error().message);
    // An outcome that differs from the expected one is already reported above, and comparing trees
    // then would read an empty optional.
    if (unpacked && c.unpacked) {
      EXPECT_EQ(tree_of(destination), *c.unpacked);
    }
    EXPECT_EQ(tree_of(outside), Tree({{"target", "outside"}}));
    // A link to ".." followed by a file x below it would land here, beside the bundle, where the
    // check of `outside` does not look.
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
  }
}

}  // namespace
