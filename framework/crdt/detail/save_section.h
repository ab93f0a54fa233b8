// Checked sections, the compressed parts of the saved form: body size, CRC-32 of the
// compressed bytes (4 bytes, little-endian), the body compressed with zlib. Inflating ignores
// some bits of the compressed stream (the padding of its last byte): the checksum covers every
// stored byte, so no flipped bit goes unnoticed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace crdt::detail {

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);
void write_crc32(std::vector<std::uint8_t>& out, std::uint32_t checksum);
// The CRC-32 at the start of `bytes` (false when they are shorter than 4 bytes).
std::optional<std::uint32_t> read_crc32(std::span<const std::uint8_t> bytes);

// Fast for the tails a fold writes while the user types, small for what a save writes to be
// kept: the history, and the state, which is written anew only once the changes after it have
// grown past a bound. Numbers (the state, the history's columns) compress smaller when matches
// are left to the Huffman codes more than for text (zlib's filtered strategy).
enum class Compression { Fast, Small, SmallNumbers };

std::vector<std::uint8_t> compress_checked(std::span<const std::uint8_t> body,
                                           Compression compression);

struct Section {
  std::vector<std::uint8_t> body;
  std::span<const std::uint8_t> rest;  // what follows the section
};

// A section ([CRC-32 only when `checked`]), whose compressed bytes run to the end of the input
// unless `length` is given. An error when damaged or truncated.
std::expected<Section, std::string> read_section(std::span<const std::uint8_t> bytes, bool checked,
                                                 std::optional<std::uint64_t> length);
// A tail of a saved history (`saved_history.h`): its length, then the CRC-32 of the rest, the
// change count and a checked section of the changes (each: length, encoding).
void write_tail(std::vector<std::uint8_t>& out, std::uint64_t count,
                std::span<const std::uint8_t> changes, Compression compression);

struct Tail {
  std::uint64_t count = 0;
  std::vector<std::uint8_t> changes;
};

// The change count of a tail (the bytes after its length) that matches its checksum.
std::optional<std::uint64_t> intact_tail_count(std::span<const std::uint8_t> tail);
// A tail (the bytes after its length), inflated; an error when damaged.
std::expected<Tail, std::string> read_tail(std::span<const std::uint8_t> tail);

}  // namespace crdt::detail
