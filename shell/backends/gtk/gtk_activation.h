#pragma once
// Application activation on X11, where it is only which window the window manager keeps
// active: the window another program had active when one of ours took the focus, and handing
// the focus back when the application gives up being active.
#include <optional>

namespace shell::gtk {

class ActivationHandBack {
 public:
  // Before one of the application's windows asks for the focus.
  void note_active_window();
  // While one of the application's windows is active, asks the window manager to make the
  // noted window active again or, when it has gone, the topmost window of another program.
  void hand_back();

 private:
  std::optional<unsigned long> previous_;  // an X window id
};

}  // namespace shell::gtk
