#pragma once
// The native alert of the move-to-Applications flow.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/error.h"

namespace quillory {

struct AlertText {
  std::string message;      // before the first line feed
  std::string informative;  // after it; further line feeds stay here
};

AlertText split_alert_text(std::string_view text);

// A text as the toolkit takes it: every NUL left out, since the toolkit's strings end at one.
std::string ns_string(std::string_view text);

// Brings the application to the front and shows `text` modally with the buttons in order; the
// index of the pressed button. Main thread.
shell::Result<std::int64_t> show_alert(const shell::App& app, std::string_view text,
                                       const std::vector<std::string_view>& buttons);

// The failure notice of a move: the error text with the one button "OK". Main thread.
void show_move_error(const shell::App& app, std::string_view error_text);

}  // namespace quillory
