/*
 * Encodes an image as a PNG: each pixel is turned from premultiplied into straight RGBA, each
 * scanline gets a zero filter byte, the whole is deflated with zlib, and the signature is followed
 * by IHDR, IDAT and IEND chunks built by append_chunk.
 */
#include "chart/png_bytes.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace db_client {
namespace {

// Big-endian, as PNG stores every integer.
void append_u32(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

// A chunk: length, type, data, and the CRC of type and data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
  // The CRC starts from zlib's initial value and covers type and data but not the length.
  append_u32(out, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), bytes,
                                                   static_cast<uInt>(typed.size()))));
}

// Premultiplied 0xAARRGGBB back to straight red, green, blue, alpha bytes.
void append_straight_rgba(std::string& out, std::uint32_t pixel) {
  const std::uint32_t alpha = pixel >> 24;
  for (const int shift : {16, 8, 0}) {
    const std::uint32_t channel = (pixel >> shift) & 0xff;
    // Rounded division: channel 64 at alpha 128 gives (64 × 255 + 64) / 128 = 128; fully
    // transparent pixels become all zero.
    out += static_cast<char>(alpha == 0 ? 0 : (channel * 255 + alpha / 2) / alpha);
  }
  out += static_cast<char>(alpha);
}

}  // namespace

std::string png_bytes(const wexo_ui::Image& image) {
  if (image.is_empty()) {
    return {};
  }
  std::string raw;
  // One filter byte plus four bytes per pixel, per row.
  raw.reserve(static_cast<std::size_t>(image.height) * (1 + 4 * static_cast<std::size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < image.width; ++x) {
      append_straight_rgba(raw, (*image.pixels)[static_cast<std::size_t>(y) * image.width + x]);
    }
  }
  // compressBound sizes a buffer big enough for any input; compress2 writes back the size used,
  // and the string is cut to it.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK) {
    // A failed compression gives empty output, the same as an empty image.
    return {};
  }
  packed.resize(packed_size);

  std::string header;
  append_u32(header, static_cast<std::uint32_t>(image.width));
  append_u32(header, static_cast<std::uint32_t>(image.height));
  header += std::string{'\x08', '\x06', '\0', '\0', '\0'};  // 8 bits, RGBA, deflate, no interlace

  std::string out = "\x89PNG\r\n\x1a\n";
  append_chunk(out, "IHDR", header);
  append_chunk(out, "IDAT", packed);
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace db_client
