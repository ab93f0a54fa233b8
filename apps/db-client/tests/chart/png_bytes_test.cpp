/*
 * Checks that png_bytes turns a premultiplied image into a valid PNG, and that SvgScene embeds
 * that PNG in its document. chunks_of walks the file after its signature, checks each chunk's CRC
 * with zlib, and requires the last chunk to end exactly at the file's end. The first test inflates
 * the IDAT data back to the raw scanline and compares the straight, unpremultiplied pixels. The
 * second test looks for the PNG as a base64 data URI in the SVG text.
 */
#include "chart/png_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/svg_scene.h"
#include "model/base64.h"

namespace db_client {
namespace {

// Reads four bytes at `at` as a big-endian number, which is how PNG stores chunk lengths and CRCs.
std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

struct Chunk {
  std::string type;
  std::string data;
};

// Splits a PNG into its chunks, checking each chunk's CRC.
std::vector<Chunk> chunks_of(const std::string& png) {
  std::vector<Chunk> chunks;
  // Chunks begin after the 8-byte signature.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = read_u32(png, at);
    // The CRC covers the 4-byte type and the data, but not the length field.
    const std::string typed = png.substr(at + 4, 4 + length);
    const auto crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(typed.data()),
                           static_cast<uInt>(typed.size()));
    EXPECT_EQ(read_u32(png, at + 8 + length), static_cast<std::uint32_t>(crc)) << typed.substr(0, 4);
    chunks.push_back({typed.substr(0, 4), typed.substr(4)});
    // Moves past the length, type and CRC (12 bytes together) plus the chunk's data.
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

wexo_ui::Image two_pixels() {
  // Opaque red, then blue at half opacity (premultiplied: 0x80 of 0xff blue is 0x80).
  auto pixels = std::make_shared<const std::vector<std::uint32_t>>(
      std::vector<std::uint32_t>{0xffff0000u, 0x80000080u});
  return {.width = 2, .height = 1, .pixels = pixels};
}

TEST(PngBytesTest, PixelsComeBackStraightFromAValidFile) {
  const std::string png = png_bytes(two_pixels());
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  const std::vector<Chunk> chunks = chunks_of(png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(read_u32(chunks[0].data, 0), 2u);
  EXPECT_EQ(read_u32(chunks[0].data, 4), 1u);
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");

  // The buffer holds one filter byte plus two pixels of 4 bytes each (RGBA), 9 bytes in all.
  std::string raw(1 + 2 * 4, '\0');
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                       reinterpret_cast<const Bytef*>(chunks[1].data.data()),
                       static_cast<uLong>(chunks[1].data.size())),
            Z_OK);
  // Filter byte 0, then red as ff 00 00 ff, then the half-transparent blue as 00 00 ff 80:
  // dividing 0x80 by alpha 0x80 restores full blue.
  EXPECT_EQ(raw, std::string("\0\xff\0\0\xff\0\0\xff\x80", 9));
}

TEST(PngBytesTest, TheSvgSceneEmbedsThePictureAndSkipsAnEmptyOne) {
  SvgScene scene(10, 10);
  // The empty image is drawn first and must produce no <image> element.
  scene.draw_image({1, 2, 5, 4}, wexo_ui::Image{});
  scene.draw_image({1, 2, 5, 4}, two_pixels());
  const std::string svg = scene.document();
  EXPECT_NE(svg.find("href=\"data:image/png;base64," + base64(png_bytes(two_pixels())) + "\""),
            std::string::npos);
  // The earlier check proves one <image> is present, so the first and last positions being equal
  // means there is exactly one.
  EXPECT_EQ(svg.find("<image"), svg.rfind("<image"));
}

}  // namespace
}  // namespace db_client
