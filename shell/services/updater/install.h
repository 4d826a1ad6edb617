#pragma once
// Replacing the application bundle with the one an update archive carries.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "shell/error.h"
#include "shell/updater.h"

namespace shell::updater {

// The file that marks a folder as the program's own bundle. The install layout creates it and
// every update archive carries it; a folder without it is never replaced.
inline constexpr std::string_view bundle_marker = ".quillory-bundle";

// The executable's directory, or the ".app" directory two levels above it when that
// directory's path contains "Contents/MacOS".
std::filesystem::path bundle_path_from_executable(const std::filesystem::path& executable);

// Unpacks `archive` beside the bundle and swaps it in. Administrator rights are asked for
// (through pkexec, on the runner when one is given) only when the bundle's place refuses us.
Result<void> install_bundle(std::span<const std::uint8_t> archive,
                            const std::filesystem::path& bundle,
                            const MainThreadRunner& run_on_main_thread);

}  // namespace shell::updater
