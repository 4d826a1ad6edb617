#pragma once
#include <cstdint>
#include <span>

namespace quillory {

// The tray icon as a PNG, compiled in from resources/tray.png.
std::span<const std::uint8_t> tray_image_png();

}  // namespace quillory
