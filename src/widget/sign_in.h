#pragma once
// Sign-in links: the token they carry, how they are logged, and their delivery to the widget.
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace quillory {

// Every link of the application's scheme begins with these bytes, case included.
inline constexpr std::string_view link_scheme_prefix = "quillory://";

// The token of a sign-in link ("quillory://[/...]auth...?...&th=TOKEN..."), after the link's
// surrounding white space and double quotes are trimmed; nothing when the link carries none.
std::optional<std::string> sign_in_token(std::string_view link);

// The link's first 24 characters as the log shows them: the value of every "th=" query piece
// written as '*', one per character, so that no part of a credential reaches the log; of the
// rest, control characters, the bytes of ill-formed sequences and '\' are written escaped
// ("\n", "\x01", "\\"). The 24 are counted in the link, before escaping.
std::string logged_link_prefix(std::string_view link);

// The script that sends the widget page to the web application's sign-in address for `token`.
std::string sign_in_script(std::string_view token);

// Main thread: logs what the link holds, points the widget page at the sign-in path when the
// link carries a token, and shows the widget.
void deliver_sign_in_link(const shell::App& app, std::string link);

}  // namespace quillory
