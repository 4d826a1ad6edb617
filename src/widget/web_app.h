#pragma once
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/invoke.h"

namespace quillory {

// QUILLORY_URL when set and valid UTF-8 (empty counts), else the built-in origin; without
// trailing '/'.
std::string web_app_base_url();
// Destroys a `main` window, then opens base URL + the page path of `hash` in the browser.
void open_web_app(const shell::App& app, std::string_view hash);
void open_url_in_browser(std::string_view url);
// The page command, run as a task on the async runtime.
void open_main(shell::Invoke call);

}  // namespace quillory
