#pragma once
// Tells the widget page whether the cursor is over the widget window and where, in logical
// pixels from the window's top-left corner.
#include <cstdint>
#include <optional>

#include "shell/app.h"
#include "shell/geometry.h"
#include "shell/json.h"

namespace quillory {

// What the page was last told; nothing has been told yet at the start.
struct HoverState {
  bool inside = false;
  std::int32_t x = -1;
  std::int32_t y = -1;
  friend bool operator==(const HoverState&, const HoverState&) = default;
};

// One cycle's answers about a visible widget, in physical pixels; no scale factor when it
// could not be read.
struct HoverSample {
  shell::CursorPosition cursor;
  shell::PhysicalPosition position;
  shell::PhysicalSize size;
  std::optional<double> scale_factor;
};

struct HoverStep {
  std::optional<HoverState> report;  // what to send, when the page must hear of it
  HoverState next;                   // the state once this cycle is over
};

// The decision of one cycle: whether to report and what is known afterwards. The state moves on
// with every report, whether or not its delivery succeeds.
HoverStep hover_step(const HoverState& last, const HoverSample& sample);

// {"inside":…,"x":…,"y":…}, members in that order.
shell::Json widget_hover_payload(const HoverState& report);

// The body of the watcher thread: polls the widget every 100 ms and sends `widget-hover` to it.
[[noreturn]] void widget_hover_watcher(shell::App app);

}  // namespace quillory
