// The geometry of widget_fit: heights and the bottom-edge rule.
#include "widget/widget_fit.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillory {
namespace {

constexpr auto int32_max = std::numeric_limits<std::int32_t>::max();
constexpr auto int32_min = std::numeric_limits<std::int32_t>::min();

TEST(FitHeight, ClampsRoundsAndScales) {
  struct Case {
    double height;
    std::optional<double> scale;
    double logical;
    std::int32_t physical;
  };
  for (const auto& c : std::vector<Case>{
           {100, 1.0, 200, 200},
           {1000, 1.0, 760, 760},
           {-5, 1.0, 200, 200},
           {200, 1.0, 200, 200},
           {760, 1.0, 760, 760},
           {199.5, 1.0, 200, 200},
           {200.5, 1.0, 201, 201},  // clamped first, then rounded half away from zero
           {759.5, 1.0, 760, 760},
           {250.5, 1.0, 251, 251},
           {300.5, 1.0, 301, 301},
           {300.49, 1.0, 300, 300},
           {300, 2.0, 300, 600},
           {301, 1.5, 301, 452},  // 451.5
           {267, 1.5, 267, 401},  // 400.5
           {300, 1.25, 300, 375},
           {301, std::nullopt, 301, 301},  // no scale factor: physical = logical
           {301, 0.0, 301, 0},
           {301, -1.5, 301, -452},  // halves away from zero below it too
       }) {
    SCOPED_TRACE(::testing::Message() << c.height << " at " << c.scale.value_or(-99));
    auto fit = fit_height(c.height, c.scale);
    EXPECT_EQ(fit.logical, c.logical);
    EXPECT_EQ(fit.physical, c.physical);
  }
}

TEST(FitHeight, PhysicalHeightSaturatesAtThe32BitBounds) {
  EXPECT_EQ(fit_height(760, 1e12).physical, int32_max);
  EXPECT_EQ(fit_height(760, -1e12).physical, int32_min);
  EXPECT_EQ(fit_height(760, std::numeric_limits<double>::infinity()).physical, int32_max);
  // Just inside the bounds is exact.
  EXPECT_EQ(fit_height(200, 2147483647.0 / 200).physical, int32_max);
  EXPECT_EQ(fit_height(200, 2147483646.0 / 200).physical, int32_max - 1);
}

TEST(TopKeepingBottom, MovesUpOnlyWhenTheBottomLeavesTheMonitorsFullArea) {
  const shell::Monitor main{"main", {0, 0}, {1440, 900}, 1.0};
  const shell::Monitor short_one{"short", {0, 0}, {1440, 500}, 1.0};
  // A second monitor placed above the main one, in the shared coordinates.
  const shell::Monitor above{"above", {200, -1080}, {1920, 1080}, 1.0};
  struct Case {
    const char* what;
    std::int32_t top;
    std::int32_t height;
    const shell::Monitor& monitor;
    std::optional<std::int32_t> new_top;
  };
  for (const auto& c : std::vector<Case>{
           {"bottom at 1100: up to 300", 500, 600, main, 300},
           {"bottom exactly at the edge: stays", 300, 600, main, std::nullopt},
           {"bottom one pixel over: up by one", 301, 600, main, 300},
           {"inside the Dock's strip but not past the edge: stays", 250, 640, main, std::nullopt},
           {"taller than the monitor: pinned to its top", 100, 600, short_one, 0},
           {"above: bottom past 0, moved", -300, 600, above, -600},
           {"above: bottom at 0, stays", -600, 600, above, std::nullopt},
           {"above: never above its top", -500, 2000, above, -1080},
           {"sums past 32 bits do not wrap", int32_max - 10, int32_max, main, 0},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(top_keeping_bottom(c.top, c.height, c.monitor), c.new_top);
  }
}

}  // namespace
}  // namespace quillory
