#pragma once
#include <string>
#include <string_view>

namespace shell::gtk {

// A text as GTK takes it: NUL-terminated, so NUL characters are left out instead of cutting
// the text short, and valid UTF-8, with invalid bytes replaced by U+FFFD.
std::string gtk_text(std::string_view text);

}  // namespace shell::gtk
