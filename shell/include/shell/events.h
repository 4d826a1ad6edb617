#pragma once
#include <memory>
#include <string>
#include <variant>

#include "shell/geometry.h"

namespace shell {

// Window events reported by the desktop.
namespace window_event {
struct Moved {
  PhysicalPosition position;
};
struct Resized {
  PhysicalSize size;
};
// A close request (window manager, user); prevent_close keeps the window open.
class CloseRequested {
 public:
  CloseRequested() : prevented_(std::make_shared<bool>(false)) {}
  void prevent_close() const { *prevented_ = true; }
  bool is_prevented() const { return *prevented_; }

 private:
  std::shared_ptr<bool> prevented_;
};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged>;

// Events of the event loop itself.
namespace run_event {
struct Ready {};
// The user opened the application again while it runs.
struct Reopen {
  bool has_visible_windows = false;
};
struct ExitRequested {
  int code = 0;
};
struct Exit {};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::Reopen, run_event::ExitRequested,
                              run_event::Exit>;

struct MenuEvent {
  std::string id;
};

// An event as application-side listeners receive it.
struct Event {
  std::string name;
  std::string payload;  // JSON text
};

}  // namespace shell
