#pragma once
// The move into the Applications folder, and the relaunch of the copy.
#include <string>
#include <string_view>

#include "shell/app.h"

namespace quillory {

// Clears the destination (a folder whole, a link itself; anything else makes it fail), copies
// the bundle there and clears the copy's download quarantine. True when the copy is there.
bool copy_bundle(const std::string& source, const std::string& destination);

// The move worker: the bundle copied into `applications_folder`, else into $HOME/Applications;
// then the copy started two seconds later and this process quit, or, when neither copy was
// made, the failure notice with `error_text`.
void move_and_relaunch(shell::App app, std::string bundle_path, std::string_view error_text,
                       std::string_view applications_folder = "/Applications");

}  // namespace quillory
