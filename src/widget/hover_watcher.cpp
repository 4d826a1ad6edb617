#include "hover_watcher.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace quillory {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(100);

// Rounded half away from zero and saturated to 32 bits; NaN gives 0.
std::int32_t saturated_round(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

// The edge past the window in 32-bit arithmetic, wrapping instead of overflowing.
std::int32_t far_edge(std::int32_t start, std::uint32_t extent) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + extent);
}

// A desktop that keeps the window's geometry answers these on this thread, the cursor in one
// round trip to the display server: a cycle that sends nothing costs the main thread nothing.
std::optional<HoverSample> read_sample(const shell::App& app) {
  auto widget = app.get_webview_window("widget");
  if (!widget) return std::nullopt;
  auto visible = widget->is_visible();
  if (!visible || !*visible) return std::nullopt;
  // All three asked for before any answer is looked at.
  auto cursor = app.cursor_position();
  auto position = widget->outer_position();
  auto size = widget->outer_size();
  if (!cursor || !position || !size) return std::nullopt;
  HoverSample sample{*cursor, *position, *size, std::nullopt};
  if (auto scale = widget->scale_factor()) sample.scale_factor = *scale;
  return sample;
}

}  // namespace

HoverStep hover_step(const HoverState& last, const HoverSample& sample) {
  const double left = sample.position.x;
  const double top = sample.position.y;
  const double right = far_edge(sample.position.x, sample.size.width);
  const double bottom = far_edge(sample.position.y, sample.size.height);
  const double cx = sample.cursor.x;
  const double cy = sample.cursor.y;
  // Comparisons with NaN are false, so a NaN coordinate is outside.
  const bool inside = cx >= left && cy >= top && cx < right && cy < bottom;

  const double scale = sample.scale_factor.value_or(1.0);
  const HoverState now{inside, saturated_round((cx - left) / scale),
                       saturated_round((cy - top) / scale)};

  const bool changed = inside != last.inside || (inside && (now.x != last.x || now.y != last.y));
  if (!changed) return {std::nullopt, last};
  return {now, now};
}

shell::Json widget_hover_payload(const HoverState& report) {
  return shell::Json{{"inside", report.inside}, {"x", report.x}, {"y", report.y}};
}

void widget_hover_watcher(shell::App app) {
  HoverState state;
  for (;;) {
    // The sleep opens each cycle: a slow answer stretches the period instead of bunching up.
    std::this_thread::sleep_for(poll_interval);
    auto sample = read_sample(app);
    if (!sample) continue;
    auto step = hover_step(state, *sample);
    if (step.report) {
      // A failed emission is not retried: the state moves on all the same.
      (void)app.emit_to("widget", "widget-hover", widget_hover_payload(*step.report));
    }
    state = step.next;
  }
}

}  // namespace quillory
