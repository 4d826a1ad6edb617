// The record's constant parts: default window icon and injected page interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "built_context.h"
#include "context/window_icon.h"
#include "shell/scripts.h"

namespace quillory {
namespace {

std::string read_script(const std::string& name) {
  std::ifstream in(std::string(QUILLORY_SCRIPTS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DefaultWindowIcon, Is32By32RgbaReferencedWhereItLies) {
  const auto& icon = built_context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), window_icon_rgba.data());
}

TEST(DefaultWindowIcon, HasOpaqueAndTransparentPixels) {
  const auto& rgba = built_context().default_window_icon.rgba;
  const auto alpha_at = [&](std::size_t x, std::size_t y) { return rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha_at(0, 0), 0);  // rounded corner
  EXPECT_EQ(alpha_at(16, 16), 255);
}

TEST(Record, HasNoApplicationOrTrayIcon) {
  EXPECT_FALSE(built_context().app_icon.has_value());
  EXPECT_FALSE(built_context().tray_icon.has_value());
}

TEST(PageScripts, FourInOrderReferencingTheEmbeddedTexts) {
  const auto& scripts = built_context().page_scripts;
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].data(), shell::scripts::core.data());
  EXPECT_EQ(scripts[1].data(), shell::scripts::deep_link.data());
  EXPECT_EQ(scripts[2].data(), shell::scripts::updater.data());
  EXPECT_EQ(scripts[3].data(), shell::scripts::window_state.data());
}

TEST(PageScripts, EmbeddedBytesAreTheScriptFiles) {
  EXPECT_EQ(shell::scripts::core, read_script("core.js"));
  EXPECT_EQ(shell::scripts::deep_link, read_script("deep_link.js"));
  EXPECT_EQ(shell::scripts::updater, read_script("updater.js"));
  EXPECT_EQ(shell::scripts::window_state, read_script("window_state.js"));
}

TEST(PageScripts, CoreHoldsTheKeyPlaceholderOnce) {
  const std::string_view core = shell::scripts::core;
  const std::string_view placeholder = "__SHELL_INVOKE_KEY__";
  const auto first = core.find(placeholder);
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(core.find(placeholder, first + 1), std::string_view::npos);
}

}  // namespace
}  // namespace quillory
