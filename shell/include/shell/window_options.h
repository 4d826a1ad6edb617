#pragma once
#include <optional>
#include <string>

#include "shell/geometry.h"

namespace shell {

struct WindowOptions {
  std::string label;
  std::string url;  // external address; empty loads the local content's "/index.html"
  std::string title;
  LogicalSize inner_size{800, 600};
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool focusable = true;
  bool visible_on_all_workspaces = false;
  bool shadow = true;
  bool visible = true;
  std::optional<LogicalPosition> position;  // none: centred on the main screen
};

}  // namespace shell
