// Decoding the bytes of a binary cell that announce a picture, for the value panel: Qt's image
// readers (WebP through the image formats plug-ins), with the decoded size capped so a huge or
// hostile picture can neither exhaust memory nor stall a frame.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/ui/image.h"
#include "grid/value_text.h"

namespace db_client {

// Pixels decoded at most (4096 × 4096: 64 MB as 32-bit pixels).
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{4096} * 4096;

// The first frame of the picture in `bytes`, read as `format` only (never sniffed as another
// format). Refused with the reason the panel shows beside the hex dump: a picture larger than
// kMaxPicturePixels, or bytes its reader cannot decode.
std::expected<wexo_ui::Image, std::string> decode_picture(std::string_view bytes,
                                                          PictureFormat format);

}  // namespace db_client
