#include "shell/image.h"

#include <png.h>

namespace shell {

Result<Image> Image::from_png(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return fail(std::string("cannot decode PNG: ") + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail(std::string("cannot decode PNG: ") + image.message);
  }
  return out;
}

}  // namespace shell
