#include "widget_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillory {

namespace {

std::int32_t saturate_int32(double value) {
  using limits = std::numeric_limits<std::int32_t>;
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(limits::min())) return limits::min();
  if (value >= static_cast<double>(limits::max())) return limits::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace

FitHeight fit_height(double height, std::optional<double> scale_factor) {
  double logical = std::round(std::clamp(height, widget_min_height, widget_max_height));
  double physical = scale_factor ? std::round(logical * *scale_factor) : logical;
  return {logical, saturate_int32(physical)};
}

std::optional<std::int32_t> top_keeping_bottom(std::int32_t top, std::int32_t height,
                                               const shell::Monitor& monitor) {
  // Widened so that no sum of 32-bit coordinates overflows; every result fits 32 bits again,
  // since it lies between the monitor's top and the window's current top.
  std::int64_t monitor_top = monitor.position.y;
  std::int64_t monitor_bottom = monitor_top + monitor.size.height;
  if (std::int64_t{top} + height <= monitor_bottom) return std::nullopt;
  return static_cast<std::int32_t>(std::max(monitor_bottom - height, monitor_top));
}

}  // namespace quillory
