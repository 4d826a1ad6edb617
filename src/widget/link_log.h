#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace quillory {

// "<seconds since the epoch> <text>\n"
std::string link_log_line(std::int64_t seconds, std::string_view text);
// Appends one line to links.log in the application log folder; every failure is silent.
void append_link_log(const shell::App& app, std::string_view text);

}  // namespace quillory
