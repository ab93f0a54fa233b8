// The bytes of a workspace log: an optional header naming the log's generation, then framed
// change records. Shared by the writer (Workspace) and the reader of other actors' logs.
//
// Header (16 bytes): the magic "wexo-log", then the generation (u64, little endian): the one
// the log's name carries (see detail/store_reader.h), one more at every fold of its writer. A
// log of one generation only ever grows; a copy of it (a folder-sync tool's) holds the same
// records or fewer. Logs named before generations were carry a random one, drawn whenever
// such a log was created: a new one there means "read me from the start".
// Logs written before the header existed start directly with a record; their first four
// bytes, read as a record length, exceed `max_record_size`, so the two never mix up.
//
// Record frame: payload length (u32, little endian), CRC-32 of the payload (u32, little
// endian), payload (one change). A frame that runs past the end of the file, has a zero
// length or a wrong checksum is invalid.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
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

// Appends one framed record holding `change`.
void append_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> change);

// A stretch of a log that held no valid record, passed over.
struct SkippedBytes {
  std::size_t offset = 0;  // where the invalid record started
  std::string reason;
};

struct Frames {
  std::vector<ChangeBytes> changes;
  std::size_t consumed = 0;           // bytes of whole, valid frames and of skipped stretches
  std::vector<SkippedBytes> skipped;  // damaged records with a valid record after them
  std::optional<std::string> stop;    // why reading stopped before the end, if it did
};
// Reads the frames of `bytes`. An invalid frame with a valid one after it is damage: it is
// passed over (the reading resynchronises on the next valid frame) and listed in `skipped`;
// one with nothing valid after it ends the reading (a torn tail, or one still being written).
Frames read_frames(std::span<const std::uint8_t> bytes);
// True when `bytes` start with one whole, valid frame (how a log without a header is told
// from a file that is no log at all, without reading it whole).
bool starts_with_frame(std::span<const std::uint8_t> bytes);

// The bytes of the open file `descriptor` from `offset` to its current end, or the first
// `max_bytes` of them.
std::expected<std::vector<std::uint8_t>, std::string> read_from(
    int descriptor, std::uint64_t offset, std::uint64_t max_bytes = UINT64_MAX);
// Writes all of `bytes`; false with errno set on failure.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes);

// `what` followed by the text of errno.
std::string errno_text(const std::string& what);
// Writes `bytes` to `path` through a temporary file (created with `mode`) renamed over it,
// synced, so a reader finds either the old file or the whole new one. Answers the new file,
// open for appending.
std::expected<int, std::string> replace_file(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes, mode_t mode);
// The CRC-32 of the bytes `running` was taken of followed by `bytes`: how
// a writer tells a copy of its own file (same bytes) from an older or damaged one.
std::uint32_t content_checksum(std::span<const std::uint8_t> bytes, std::uint32_t running = 0);
// Syncs the folder's entries (a rename or a new file in it).
void sync_folder(const std::filesystem::path& folder);

}  // namespace crdt::detail
