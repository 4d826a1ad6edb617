#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "shell/error.h"

namespace shell {

// RGBA pixels, 4 bytes a pixel, row by row.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  static Result<Image> from_png(std::span<const std::uint8_t> png);
};

}  // namespace shell
