#pragma once
// Replacing the application bundle with the one an update archive carries.
#include <filesystem>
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

// Where an install of `bundle` works: a folder on the bundle's file system (the temporary
// folder, else the bundle's parent), free of links. An error when the bundle cannot be
// examined or is not the program's.
Result<std::filesystem::path> work_place(const std::filesystem::path& bundle);

// Unpacks the archive that `archive` (a readable file descriptor) holds beside the bundle of
// `executable` and swaps it in. The new bundle must hold the marker, the executable at the same
// place and the desktop backend module beside it, or nothing is swapped. Administrator rights
// are asked for (through pkexec, on the runner when one is given) only when the bundle's place
// refuses us.
Result<void> install_bundle(int archive, const std::filesystem::path& executable,
                            const MainThreadRunner& run_on_main_thread);

}  // namespace shell::updater
