#pragma once
// Unpacking an update archive (tar.gz of one top-level bundle directory) into a folder.
#include <cstdint>
#include <filesystem>
#include <span>

#include "shell/error.h"

namespace shell::updater {

// Unpacks into `destination` (an existing directory, given as a path free of symbolic links),
// dropping the first path component of every entry. An entry that is absolute, has a ".."
// component, is neither a file, a directory nor a link, or whose parent resolves through
// links unpacked before it to a place outside `destination` fails the whole unpack.
Result<void> unpack_bundle(std::span<const std::uint8_t> archive,
                           const std::filesystem::path& destination);

}  // namespace shell::updater
