#pragma once
// The operating system layer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"

namespace shell::os {

// The running executable's path as the system gives it (bytes, not necessarily UTF-8).
Result<std::string> executable_path();

// Monotonic time since an arbitrary start, in nanoseconds.
std::uint64_t monotonic_nanoseconds();

// Per-user folders named by the application identifier.
Result<std::filesystem::path> app_log_dir(std::string_view identifier);
Result<std::filesystem::path> app_config_dir(std::string_view identifier);

// Opens a URL in the default browser: no shell, one argument, not waited for, reaped.
void open_url(std::string_view url);

// The user's preferred languages as a quoted list, the way the system lists them.
std::optional<std::string> preferred_languages_listing();

}  // namespace shell::os

namespace shell::os {

// This process's arguments, the program name first (bytes as given).
std::vector<std::string> process_arguments();
Result<std::string> current_directory();

}  // namespace shell::os
