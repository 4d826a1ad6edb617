#pragma once
// Unpacking an update archive (tar.gz of one top-level bundle directory) into a folder.
#include <filesystem>

#include "shell/error.h"

namespace shell::updater {

// Unpacks the archive that `archive` (a readable file descriptor) holds from its start into
// `destination` (an existing directory, given as a path free of symbolic links), dropping the
// first path component of every entry. An entry is written through the links unpacked before
// it while they stay inside `destination`. An entry that is absolute, has a ".." component, is
// neither a file, a directory nor a link, or whose parent leads out of `destination` (through
// an absolute link, a ".." above it, a chain of links or a loop) fails the whole unpack.
Result<void> unpack_bundle(int archive, const std::filesystem::path& destination);

// `relative` below the folder `root` (an open directory) with every link on its way, the last
// component included, replaced by where it leads, as far as the path exists: what a lookup
// would reach, kept inside `root`. A link with an absolute target, a ".." above `root` (also
// through links) or a file on the way is an error.
Result<std::filesystem::path> resolve_inside(int root, const std::filesystem::path& relative);

}  // namespace shell::updater
