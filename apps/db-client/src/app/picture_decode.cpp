/*
 * Decodes a binary cell's bytes in one announced picture format into a wexo_ui::Image. The bytes
 * are wrapped in a read-only buffer and read only by that format's Qt reader. The size in the
 * header is checked against kMaxPicturePixels before any decoding, and the pixels are then
 * converted and copied row by row into 32-bit words. Each failure returns a message that names the
 * format.
 */
#include "app/picture_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <memory>
#include <vector>

#include "model/count_text.h"

namespace db_client {
namespace {

const char* reader_format(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return "png";
    case PictureFormat::Jpeg:
      return "jpeg";
    case PictureFormat::Gif:
      return "gif";
    case PictureFormat::Webp:
      return "webp";
  }
  return "";
}

}  // namespace

std::expected<wexo_ui::Image, std::string> decode_picture(std::string_view bytes,
                                                          PictureFormat format) {
  // fromRawData does not copy, so the buffer reads straight from bytes, which outlives every use
  // made of it within this call.
  const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, reader_format(format));
  reader.setDecideFormatFromContent(false);
  const std::string name(picture_format_name(format));
  if (!reader.canRead()) {
    return std::unexpected("this " + name + " picture cannot be decoded here");
  }
  // The header's size is checked before a single pixel is allocated.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    return std::unexpected("this " + name + " picture does not say its size");
  }
  // Multiplying in 64 bits keeps huge headers from overflowing int. For example, 4096 × 4097 is
  // 16,781,312, just over the 16,777,216 cap, so it is refused.
  if (static_cast<std::int64_t>(size.width()) * size.height() > kMaxPicturePixels) {
    return std::unexpected("this " + name + " picture is too large to show (" +
                           grouped_count(static_cast<std::uint64_t>(size.width())) + " × " +
                           grouped_count(static_cast<std::uint64_t>(size.height())) + " pixels)");
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return std::unexpected("this " + name + " picture cannot be decoded: " +
                           reader.errorString().toStdString());
  }
  // After this conversion each pixel is one 32-bit premultiplied ARGB word, which matches the
  // vector's element type.
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  auto pixels = std::make_shared<std::vector<std::uint32_t>>(
      static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
  const std::size_t row_bytes = static_cast<std::size_t>(image.width()) * 4;
  for (int row = 0; row < image.height(); ++row) {
    std::memcpy(pixels->data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width()),
                image.constScanLine(row), row_bytes);
  }
  return wexo_ui::Image{image.width(), image.height(), std::move(pixels)};
}

}  // namespace db_client
