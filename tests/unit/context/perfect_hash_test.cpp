// The generator (embed_assets.py) and the lookup must agree on the hash and on the slot.
#include "context/perfect_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "context/application_context.h"
#include "context/assets.h"

namespace quillory {
namespace {

TEST(PerfectHash, AgreesWithTheGeneratorsHash) {
  // Values printed by perfect_hash() of embed_assets.py.
  struct Case {
    std::uint64_t seed;
    std::string key;
    PerfectHash expected;
  };
  const Case cases[] = {
      {0, "/index.html", {4138558748u, 1473659943u, 3853257128u}},
      {7, "", {4045530998u, 1206118707u, 1870802831u}},
      {12345, "/dir1/asset4.txt", {3157440119u, 2960749066u, 2492785073u}},
      {9223372036854775813u, "Quillory \xc3\xa9", {1332467260u, 1464425357u, 2603839752u}},
  };
  for (const auto& c : cases) {
    const PerfectHash h = perfect_hash(c.seed, c.key);
    EXPECT_EQ(h.bucket, c.expected.bucket) << c.key;
    EXPECT_EQ(h.f1, c.expected.f1) << c.key;
    EXPECT_EQ(h.f2, c.expected.f2) << c.key;
  }
}

TEST(PerfectHash, EveryKeyOfALargerTableIsFoundWithItsContent) {
  const auto description = embedded_assets();  // the fixture's forty files
  ASSERT_EQ(description.assets.entries.size(), 40u);
  EXPECT_EQ(description.assets.displacements.size(), 8u);
  const auto assets = make_embedded_assets(description);
  std::set<std::string> keys;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "/dir" + std::to_string(i % 3) + "/asset" + std::to_string(i) + ".txt";
    const auto bytes = assets->get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "asset " + std::to_string(i) + "\n");
    keys.insert(key);
  }
  std::set<std::string> listed;
  assets->for_each(
      [&](std::string_view key, std::span<const std::uint8_t>) { listed.emplace(key); });
  EXPECT_EQ(listed, keys);
}

TEST(PerfectHash, KeysOutsideTheTableMiss) {
  const auto assets = make_embedded_assets(embedded_assets());
  for (const char* key : {"/dir0/asset1.txt", "/dir1/asset40.txt", "dir0/asset0.txt",
                          "/dir0/asset0.txt/", "/DIR0/asset0.txt", "", "/"}) {
    EXPECT_FALSE(assets->get(key)) << key;
  }
}

TEST(PerfectHash, AnEmptyTableFindsNothing) {
  const PerfectHashMap<int> empty{};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_EQ(empty.find(""), nullptr);
}

}  // namespace
}  // namespace quillory
