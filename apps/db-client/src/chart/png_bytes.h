// An image as the bytes of a PNG file (8-bit RGBA, no interlace), for pictures embedded in
// exported SVG documents.
#pragma once

#include <string>

#include "framework/ui/image.h"

namespace db_client {

// Empty for an empty image.
std::string png_bytes(const wexo_ui::Image& image);

}  // namespace db_client
