#include "context/window_icon.h"

namespace quillory {

shell::Icon default_window_icon() { return {.rgba = window_icon_rgba, .width = 32, .height = 32}; }

}  // namespace quillory
