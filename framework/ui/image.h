// Decoded pixels a Scene paints: rows top to bottom of 32-bit premultiplied ARGB words
// (0xAARRGGBB in native byte order), shared and never changed once made, so an image is
// cheap to keep and to hand to every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace wexo_ui {

struct Image {
  int width = 0;   // pixels
  int height = 0;  // pixels
  std::shared_ptr<const std::vector<std::uint32_t>> pixels;  // width * height words

  bool is_empty() const {
    return width <= 0 || height <= 0 || !pixels ||
           pixels->size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};

}  // namespace wexo_ui
