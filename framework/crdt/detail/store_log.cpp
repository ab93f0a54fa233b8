/*
 * Encodes and decodes the bytes of a workspace log and does the raw file work around them. A
 * writer emits `log_header` and then `append_frame` records. A reader calls `read_log_header` on
 * the first bytes, then `read_frames` from `records_start()`; that passes over damaged records and
 * stops at a torn tail, so `consumed` marks where the next read resumes. `read_from`, `write_all`
 * and `replace_file` move bytes through descriptors. `content_checksum` guards each frame and,
 * chained, also fingerprints a whole prefix of a file.
 */
#include "framework/crdt/detail/store_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace crdt::detail {
namespace {

// The eight bytes a headered log starts with; the generation follows, making up the 16 bytes of
// `log_header_size`.
constexpr std::array<std::uint8_t, 8> log_magic = {'w', 'e', 'x', 'o', '-', 'l', 'o', 'g'};

// Little endian: the bytes {0x01, 0x02, 0, 0} read as 0x0201 = 513.
std::uint32_t read_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

}  // namespace

// Only as many bytes as are present are compared with the magic, so a header cut short is told
// apart from no header. A non-empty start that differs in any compared byte is Legacy. Five
// matching bytes, or the full magic plus 3 generation bytes, stay Incomplete until all 16 are
// there.
LogHeader read_log_header(std::span<const std::uint8_t> first_bytes) {
  const std::size_t compared = std::min(first_bytes.size(), log_magic.size());
  if (first_bytes.empty() ||
      !std::equal(first_bytes.begin(), first_bytes.begin() + static_cast<std::ptrdiff_t>(compared),
                  log_magic.begin())) {
    return {first_bytes.empty() ? LogHeaderKind::Incomplete : LogHeaderKind::Legacy, 0};
  }
  if (first_bytes.size() < log_header_size) {
    return {LogHeaderKind::Incomplete, 0};
  }
  std::uint64_t generation = 0;
  for (std::size_t index = 0; index < 8; ++index) {
    generation |= static_cast<std::uint64_t>(first_bytes[log_magic.size() + index]) << (8 * index);
  }
  return {LogHeaderKind::Complete, generation};
}

std::vector<std::uint8_t> log_header(std::uint64_t generation) {
  std::vector<std::uint8_t> out(log_magic.begin(), log_magic.end());
  for (std::size_t index = 0; index < 8; ++index) {
    out.push_back(static_cast<std::uint8_t>(generation >> (8 * index)));
  }
  return out;
}

// The length is stored in 32 bits, and on reading `frame_at` rejects any length above
// `max_record_size`.
void append_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> change) {
  append_u32(out, static_cast<std::uint32_t>(change.size()));
  append_u32(out, content_checksum(change));
  out.insert(out.end(), change.begin(), change.end());
}

namespace {

// The length of the valid frame at `offset`, or why there is none.
std::expected<std::size_t, const char*> frame_at(std::span<const std::uint8_t> bytes,
                                                 std::size_t offset) {
  // Requires `offset <= bytes.size()`. Example: with 20 bytes left and a length field of 15, the
  // frame needs 8 + 15 = 23 bytes, so it runs past the end.
  if (bytes.size() - offset < frame_header_size) {
    return std::unexpected("torn record header");
  }
  const std::uint32_t size = read_u32(bytes.data() + offset);
  if (size > max_record_size || size > bytes.size() - offset - frame_header_size) {
    return std::unexpected("record runs past the end of the log");
  }
  // No change is empty: a zero length is a hole (zeros a file system showed before the
  // data), not a record.
  const auto payload = bytes.subspan(offset + frame_header_size, size);
  if (size == 0 || content_checksum(payload) != read_u32(bytes.data() + offset + 4)) {
    return std::unexpected("record checksum mismatch");
  }
  return frame_header_size + size;
}

}  // namespace

Frames read_frames(std::span<const std::uint8_t> bytes) {
  Frames frames;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    auto frame = frame_at(bytes, offset);
    if (!frame) {
      // Resynchronise: every later byte is tried as a frame start until one validates or too few
      // bytes remain for a header.
      std::size_t next = offset + 1;
      while (next + frame_header_size <= bytes.size() && !frame_at(bytes, next)) {
        ++next;
      }
      // Nothing valid follows, so this is a torn or still-growing tail: `consumed` stays at the
      // invalid frame's start, and the next read begins there again.
      if (next + frame_header_size > bytes.size()) {
        frames.stop = frame.error();
        break;
      }
      // Example: frames at 0 (20 bytes long) and at 26, with garbage at 20..25, give one skipped
      // entry at 20, and `consumed` covers all of it.
      frames.skipped.push_back({offset, frame.error()});
      offset = next;
      frame = frame_at(bytes, offset);
    }
    const auto payload = bytes.subspan(offset + frame_header_size, *frame - frame_header_size);
    frames.changes.emplace_back(payload.begin(), payload.end());
    offset += *frame;
  }
  frames.consumed = offset;
  return frames;
}

bool starts_with_frame(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() && frame_at(bytes, 0).has_value();
}

// The end is taken from fstat once, so bytes appended later are left for another call. Example:
// size 100, offset 40 and max_bytes 30 read bytes 40 to 69.
std::expected<std::vector<std::uint8_t>, std::string> read_from(int descriptor,
                                                                std::uint64_t offset,
                                                                std::uint64_t max_bytes) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    return std::unexpected(std::string("cannot inspect: ") + std::strerror(errno));
  }
  const auto end = static_cast<std::uint64_t>(status.st_size);
  if (end <= offset) {
    return std::vector<std::uint8_t>{};
  }
  std::vector<std::uint8_t> bytes(std::min(end - offset, max_bytes));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::pread(descriptor, bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) {
      break;  // the file shrank meanwhile: keep what was there
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

// `write` may take fewer bytes than asked; the span advances by what was written and the rest is
// retried, as it is after EINTR.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Chaining works because zlib's crc32 continues from a prior value: the checksum of B with
// `running` set to the checksum of A equals the checksum of A followed by B.
std::uint32_t content_checksum(std::span<const std::uint8_t> bytes, std::uint32_t running) {
  if (bytes.empty()) {
    // zlib answers its initial value, not `running`, for no data at a null pointer.
    return running;
  }
  return static_cast<std::uint32_t>(
      crc32(running, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::expected<int, std::string> replace_file(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes, mode_t mode) {
  // The temporary sits beside the target, so the rename stays in one folder and swaps the file in
  // one step.
  auto temporary = path;
  temporary += ".tmp";
  // O_TRUNC discards a temporary left by an earlier failed attempt; O_APPEND makes the descriptor
  // returned after the rename ready for appending records.
  int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, mode);
  if (descriptor < 0) {
    return std::unexpected(errno_text("cannot write " + temporary.string()));
  }
  if (!write_all(descriptor, bytes) || ::fsync(descriptor) != 0) {
    // The message is built before close and unlink, which could change errno.
    auto failure = errno_text("cannot write " + temporary.string());
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  // On success the descriptor stays open and now names `path`; the folder entry itself is synced
  // by `sync_folder`, not here.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto failure = errno_text("cannot replace " + path.string());
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  return descriptor;
}

// Failures are not reported: a folder that cannot be opened is simply not synced.
void sync_folder(const std::filesystem::path& folder) {
  int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

}  // namespace crdt::detail
