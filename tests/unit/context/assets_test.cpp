#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "built_context.h"

namespace quillory {
namespace {

constexpr std::string_view index_page =
    "<!doctype html><meta charset=\"utf-8\"><title>Quillory</title>"
    "<p>Quillory loads the web app; this page is not used.</p>\n";

TEST(EmbeddedAssets, IndexPageIsThe118ByteDocumentEveryTime) {
  const auto& assets = *built_context().assets;
  const auto first = assets.get("/index.html");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 118u);
  EXPECT_EQ(first->back(), '\n');
  EXPECT_EQ(std::string(first->begin(), first->end()), index_page);
  EXPECT_EQ(assets.get("/index.html"), first);
}

TEST(EmbeddedAssets, AnyOtherKeyYieldsNothing) {
  const auto& assets = *built_context().assets;
  for (const char* key : {"/", "", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                          "/index.html?x=1", "/dist/index.html", "/favicon.ico"}) {
    EXPECT_FALSE(assets.get(key)) << key;
  }
}

TEST(EmbeddedAssets, HoldOnlyTheCompressedIndexPage) {
  const auto& assets = *built_context().assets;
  std::vector<std::string> keys;
  std::size_t stored_size = 0;
  assets.for_each([&](std::string_view key, std::span<const std::uint8_t> stored) {
    keys.emplace_back(key);
    stored_size = stored.size();
  });
  EXPECT_EQ(keys, std::vector<std::string>{"/index.html"});
  EXPECT_GT(stored_size, 0u);
  EXPECT_LT(stored_size, index_page.size());
}

TEST(EmbeddedAssets, CarryNoPolicyHashes) {
  const auto& assets = *built_context().assets;
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
  EXPECT_TRUE(assets.csp_hashes("/other.html").empty());
}

}  // namespace
}  // namespace quillory
