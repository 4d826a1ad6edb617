#pragma once
// The shell's asset object over the embedded, brotli-compressed front-end files.
#include <memory>

#include "context/application_context.h"
#include "shell/context.h"

namespace quillory {

std::unique_ptr<shell::Assets> make_embedded_assets(EmbeddedAssetsDescription description);

}  // namespace quillory
