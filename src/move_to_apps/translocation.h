#pragma once
// Detection of a start from a mounted volume or a translocated location, and the prompt that
// offers the move into the Applications folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/error.h"

namespace quillory {

// The static texts of one language; `message` holds exactly one line feed.
struct MoveTexts {
  std::string_view message;
  std::string_view move;
  std::string_view not_now;
  std::string_view error;
};

// "ko", "ja", "zh", "de", "fr", "es", "pt" or the default "en".
const MoveTexts& move_texts(std::string_view language);

// The language of a quoted list of the user's languages: its first entry, lower-cased, tested
// against the codes in order; "en" when nothing matches.
std::string_view move_language(std::string_view listing);

// The bundle three levels above the executable, when the move is to be offered for it; the
// bytes as they are, whether or not they are UTF-8.
std::optional<std::string> translocated_bundle(std::string_view executable_path);

// The move counts only for the first button, pressed at least 400 ms after the alert was put up
// (times on the monotonic clock, in nanoseconds).
bool move_accepted(const shell::Result<std::int64_t>& pressed, std::uint64_t shown_at,
                   std::uint64_t answered_at);

// Main thread, from the setup step: starts the delayed prompt when the bundle qualifies and
// returns at once. The error only when that thread cannot be started.
shell::Result<void> check_translocation(const shell::App& app);
// The delay thread: 1.5 s, then the prompt on the main thread.
void delayed_move_prompt(shell::App app, std::string bundle_path);
// Main thread: asks, and on an accepted answer starts the move worker.
void prompt_move_to_applications(const shell::App& app, std::string bundle_path);

}  // namespace quillory
