#pragma once
// The context as the program builds it, once per test binary.
#include <gtest/gtest.h>

#include "context/application_context.h"

namespace quillory {

inline const shell::ApplicationContext& built_context() {
  static const shell::ApplicationContext context = [] {
    auto built = build_application_context(embedded_assets());
    if (!built) {
      ADD_FAILURE() << built.error().message;
      std::abort();
    }
    return std::move(*built);
  }();
  return context;
}

}  // namespace quillory
