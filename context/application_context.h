#pragma once
// The application context: the compiled-in record the window shell is built from.
#include <cstdint>
#include <span>
#include <string_view>

#include "context/perfect_hash.h"
#include "shell/context.h"
#include "shell/error.h"

namespace quillory {

// The constant tables that the build generates from the front-end folder: the assets by path
// (brotli-compressed bytes) and the content-security-policy hashes, global and per page.
struct EmbeddedAssetsDescription {
  PerfectHashMap<std::span<const std::uint8_t>> assets;
  std::span<const std::string_view> global_csp_hashes;
  PerfectHashMap<std::span<const std::string_view>> page_csp_hashes;
};

// The description over the tables built into the program.
EmbeddedAssetsDescription embedded_assets();

// Builds the whole record in one pass from constants; fails only if a fixed text (the version,
// a permission pattern) does not parse, which is a fault of the build.
shell::Result<shell::ApplicationContext> build_application_context(
    EmbeddedAssetsDescription assets);

// The body of the context thread: its result goes back to the thread that joins it.
shell::Result<shell::ApplicationContext> build_context_on_thread(EmbeddedAssetsDescription assets);

}  // namespace quillory
