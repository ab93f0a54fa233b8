// The bytes of a workspace log: an optional header naming the log's generation, then framed
// change records. Shared by the writer (Workspace) and the reader of other actors' logs.
//
// Header (16 bytes): the magic "wexo-log", then the generation (u64, little endian), a random
// number drawn whenever a log file is created. A log that is replaced (folded into its
// snapshot, or copied in by a folder-sync tool) keeps its generation only when its content
// is the same records followed by more; a new generation means "read me from the start".
// Logs written before the header existed start directly with a record; their first four
// bytes, read as a record length, exceed `max_record_size`, so the two never mix up.
//
// Record frame: payload length (u32, little endian), CRC-32 of the payload (u32, little
// endian), payload (one change). A frame that runs past the end of the file, has a zero
// length or a wrong checksum ends the readable part of the log.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/crdt/types.h"

namespace crdt::detail {

inline constexpr std::size_t log_header_size = 16;
inline constexpr std::size_t frame_header_size = 8;
inline constexpr std::uint32_t max_record_size = 1u << 30;

enum class LogHeaderKind : std::uint8_t {
  Complete,    // magic and generation are there
  Incomplete,  // empty, or a header still being written
  Legacy,      // no header: records from byte 0
};

struct LogHeader {
  LogHeaderKind kind = LogHeaderKind::Incomplete;
  std::uint64_t generation = 0;  // Complete only
  // Where the first record starts (0 for a legacy log).
  std::size_t records_start() const { return kind == LogHeaderKind::Complete ? log_header_size : 0; }
};

// Reads the header from the first bytes of a log (any number of them).
LogHeader read_log_header(std::span<const std::uint8_t> first_bytes);
// The header of a log of `generation`.
std::vector<std::uint8_t> log_header(std::uint64_t generation);
// A fresh random generation.
std::uint64_t random_generation();

// Appends one framed record holding `change`.
void append_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> change);

struct Frames {
  std::vector<ChangeBytes> changes;
  std::size_t consumed = 0;          // bytes of whole, valid frames
  std::optional<std::string> stop;   // why reading stopped before the end, if it did
};
// Reads the frames at the start of `bytes` up to the first incomplete or invalid one.
Frames read_frames(std::span<const std::uint8_t> bytes);

// The bytes of the open file `descriptor` from `offset` to its current end, or the first
// `max_bytes` of them.
std::expected<std::vector<std::uint8_t>, std::string> read_from(
    int descriptor, std::uint64_t offset, std::uint64_t max_bytes = UINT64_MAX);
// Writes all of `bytes`; false with errno set on failure.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes);

}  // namespace crdt::detail
