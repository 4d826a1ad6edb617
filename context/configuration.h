#pragma once
// The configuration and the package information (identity, settings, plugin settings).
#include "shell/context.h"
#include "shell/error.h"

namespace quillory {

shell::Config build_config();

// Fails only if the version text does not parse.
shell::Result<shell::PackageInfo> build_package_info();

}  // namespace quillory
