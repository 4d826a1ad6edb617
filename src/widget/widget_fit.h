#pragma once
// The geometry of `widget_fit`: heights and the bottom-edge rule, free of any window.
#include <cstdint>
#include <optional>

#include "shell/geometry.h"

namespace quillory {

// Logical pixels.
inline constexpr double widget_width = 340;
inline constexpr double widget_min_height = 200;
inline constexpr double widget_max_height = 760;

struct FitHeight {
  double logical = 0;         // the page's height clamped to the bounds, then rounded
  std::int32_t physical = 0;  // logical x scale, rounded and saturated
};

// Rounding is half away from zero; without a scale factor the physical height is the logical.
FitHeight fit_height(double height, std::optional<double> scale_factor);

// The new top (physical pixels) that brings a window of `height` starting at `top` back above
// the bottom of the monitor's full area, never above the monitor's top; nothing when it fits.
std::optional<std::int32_t> top_keeping_bottom(std::int32_t top, std::int32_t height,
                                               const shell::Monitor& monitor);

}  // namespace quillory
