/*
 * Frames the compressed and checksummed parts of the saved form with zlib's deflate and CRC-32.
 * `compress_checked` writes a body as its size, the CRC-32 of the deflated bytes and those bytes.
 * `read_section` undoes that: it checks the checksum, then bounds the claimed size before
 * inflating. `write_tail` wraps a change count and such a section in a length and an outer CRC-32.
 * `intact_tail_count` checks that outer checksum, and `read_tail` relies on it before reading the
 * inner section.
 */
#include "framework/crdt/detail/save_section.h"

#include <zlib.h>

#include <algorithm>

#include "framework/crdt/detail/save_format.h"

namespace crdt::detail {

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  // Seeding with `crc32(0, nullptr, 0)` gives zlib's initial value, so this is the plain CRC-32 of
  // the bytes.
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

void write_crc32(std::vector<std::uint8_t>& out, std::uint32_t checksum) {
  // Low byte first: 0x11223344 is pushed as 44 33 22 11, which is what `read_crc32` reassembles.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(checksum >> shift));
  }
}

std::optional<std::uint32_t> read_crc32(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) {
    return std::nullopt;
  }
  std::uint32_t checksum = 0;
  for (std::size_t index = 0; index < 4; ++index) {
    checksum |= static_cast<std::uint32_t>(bytes[index]) << (8 * index);
  }
  return checksum;
}

std::vector<std::uint8_t> compress_checked(std::span<const std::uint8_t> body,
                                           Compression compression) {
  z_stream stream{};
  // Level 1 for Fast and 9 otherwise, with the filtered strategy only for SmallNumbers; 15 window
  // bits select the zlib wrapper that `uncompress` in `read_section` expects.
  deflateInit2(&stream, compression == Compression::Fast ? 1 : 9, Z_DEFLATED, 15, 8,
               compression == Compression::SmallNumbers ? Z_FILTERED : Z_DEFAULT_STRATEGY);
  // `deflateBound` makes the buffer big enough for one `Z_FINISH` call to finish the stream; it is
  // then cut to `total_out`.
  std::vector<std::uint8_t> compressed(deflateBound(&stream, body.size()));
  stream.next_in = const_cast<Bytef*>(body.data());
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  std::vector<std::uint8_t> out;
  write_varint(out, body.size());
  // The checksum covers the compressed bytes, not the body, so it can be checked before inflating.
  write_crc32(out, crc32_of(compressed));
  write_bytes(out, compressed);
  return out;
}

std::expected<Section, std::string> read_section(std::span<const std::uint8_t> bytes, bool checked,
                                                 std::optional<std::uint64_t> length) {
  Reader reader(bytes);
  std::uint64_t body_size = reader.varint();
  std::uint32_t checksum = 0;
  if (checked) {
    auto stored = read_crc32(reader.bytes(4));
    checksum = stored.value_or(0);
  }
  std::size_t header = bytes.size() - reader.remaining();
  // A given `length` includes the header: a length of 20 with a 6-byte header leaves 14 compressed
  // bytes. The `min` keeps a length shorter than the header from wrapping round.
  std::uint64_t compressed_size =
      length ? *length - std::min(*length, std::uint64_t{header}) : reader.remaining();
  // In any bad case this asks for one byte more than remains, so the check below reports the
  // section as truncated.
  auto compressed = reader.bytes(reader.ok() && (!length || *length >= header) &&
                                         compressed_size <= reader.remaining()
                                     ? compressed_size
                                     : reader.remaining() + 1);
  if (!reader.ok()) {
    return std::unexpected("damaged document: truncated");
  }
  if (checked && checksum != crc32_of(compressed)) {
    return std::unexpected("damaged document: checksum mismatch");
  }
  // Deflate expands at most about 1032:1, which bounds an honest body size.
  if (body_size > max_body_size || body_size > 1100 * compressed.size() + 64) {
    return std::unexpected("damaged document: bad body size");
  }
  // The bound above caps the allocation: 10 compressed bytes allow at most 11,064 body bytes, and
  // no size may exceed 2^32.
  Section section;
  section.body.resize(body_size);
  uLongf inflated = static_cast<uLongf>(body_size);
  int status = uncompress(section.body.data(), &inflated, compressed.data(), compressed.size());
  // The stream must inflate to exactly the claimed size; one that yields fewer bytes is rejected
  // too.
  if (status != Z_OK || inflated != body_size) {
    return std::unexpected("damaged document: the compressed body does not inflate");
  }
  section.rest = bytes.subspan(header + compressed.size());
  return section;
}

void write_tail(std::vector<std::uint8_t>& out, std::uint64_t count,
                std::span<const std::uint8_t> changes, Compression compression) {
  std::vector<std::uint8_t> counted;
  // The outer checksum covers the count as well as the section.
  write_varint(counted, count);
  write_bytes(counted, compress_checked(changes, compression));
  // The length counts the 4 checksum bytes too: 30 counted bytes are stored with the length 34.
  write_varint(out, counted.size() + 4);
  write_crc32(out, crc32_of(counted));
  write_bytes(out, counted);
}

std::optional<std::uint64_t> intact_tail_count(std::span<const std::uint8_t> tail) {
  auto checksum = read_crc32(tail);
  // The short-circuit keeps `subspan(4)` from running on fewer than 4 bytes.
  if (!checksum || *checksum != crc32_of(tail.subspan(4))) {
    return std::nullopt;
  }
  Reader reader(tail.subspan(4));
  std::uint64_t count = reader.varint();
  return reader.ok() ? std::optional(count) : std::nullopt;
}

std::expected<Tail, std::string> read_tail(std::span<const std::uint8_t> tail) {
  auto count = intact_tail_count(tail);
  if (!count) {
    return std::unexpected("damaged document: a tail of the history does not match its checksum");
  }
  // The count is read again only to skip past it, since the section follows it directly.
  Reader reader(tail.subspan(4));
  reader.varint();
  auto section = read_section(tail.subspan(tail.size() - reader.remaining()), true, std::nullopt);
  if (!section) {
    return std::unexpected(section.error());
  }
  return Tail{*count, std::move(section->body)};
}

}  // namespace crdt::detail
