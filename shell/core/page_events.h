#pragma once
#include <string>

#include "app_core.h"

namespace shell::detail {

void drop_page_listeners(AppCore& core, WindowId window);
std::uint64_t add_page_listener(AppCore& core, WindowId window, std::string event);
void remove_page_listener(AppCore& core, WindowId window, std::uint64_t id);

// The script that hands one event to a page: its JSON travels as a string literal that the
// page parses, so no payload text is ever read as script.
std::string page_event_script(std::string_view event, const Json& payload);

// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown on.
std::string json_text(const Json& value);

}  // namespace shell::detail
