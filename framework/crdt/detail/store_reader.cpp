/*
 * Names a writer's files and follows other writers' files across repeated reads. A name is 32
 * lowercase hex digits of actor, then optionally a dot and 16 hex digits of generation, then a
 * suffix; `parse_file_name` and `file_name` convert between the two. Between calls to `read_new`,
 * `RemoteFiles` keeps one cursor per other actor's log: its identity, offset, a running checksum
 * of the bytes read and their last bytes. It also keeps each snapshot's last mark, the newest
 * generation per actor and the marks of files under ids left through `set_own`. Each `read_new`
 * lists the folder and drains vanished logs. It then checks generations, reads logs within a byte
 * budget and reads each actor's newest snapshot, gathering everything into one `Reading`.
 */
#include "framework/crdt/detail/store_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <tuple>
#include <utility>

namespace crdt::detail {
namespace {

// Takes exactly 32 lowercase hex digits, two per byte: "0a" gives 10. Uppercase letters and any
// other length are rejected.
std::optional<ActorId> parse_actor(std::string_view hex) {
  if (hex.size() != 32) {
    return std::nullopt;
  }
  auto digit = [](char letter) -> int {
    if (letter >= '0' && letter <= '9') {
      return letter - '0';
    }
    if (letter >= 'a' && letter <= 'f') {
      return letter - 'a' + 10;
    }
    return -1;
  };
  ActorId actor;
  for (std::size_t index = 0; index < 16; ++index) {
    const int high = digit(hex[2 * index]);
    const int low = digit(hex[2 * index + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    actor.bytes[index] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return actor;
}

// `path` opened for reading, with its status; nullopt (and nothing left open) when either
// fails or the path names something else than a regular file (a FIFO would block reading).
struct OpenedFile {
  int descriptor = -1;
  struct stat status {};
};
// O_NONBLOCK keeps the open of a FIFO from waiting; fstat then rejects anything but a regular file
// and closes the descriptor it opened.
std::optional<OpenedFile> open_with_status(const std::filesystem::path& path) {
  OpenedFile file;
  file.descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.descriptor < 0) {
    return std::nullopt;
  }
  if (::fstat(file.descriptor, &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
    ::close(file.descriptor);
    return std::nullopt;
  }
  return file;
}

// The first frame of a log without a header is read to tell it from a file that is no log; a
// first record larger than this says "no log" without reading it.
constexpr std::uint32_t largest_first_record = 16u << 20;

// Anything but a Legacy header passes. For a headerless file, the first length bounds how much is
// read: a length of 1000 reads 1008 bytes and requires that frame's checksum to match.
bool starts_like_a_log(int descriptor, const LogHeader& header) {
  if (header.kind != LogHeaderKind::Legacy) {
    return true;
  }
  std::uint8_t length[4] = {};
  if (::pread(descriptor, length, sizeof length, 0) != static_cast<ssize_t>(sizeof length)) {
    return false;
  }
  const std::uint32_t size = static_cast<std::uint32_t>(length[0]) | length[1] << 8 |
                             length[2] << 16 | static_cast<std::uint32_t>(length[3]) << 24;
  if (size > largest_first_record) {
    return false;
  }
  auto first = read_from(descriptor, 0, frame_header_size + size);
  return first && starts_with_frame(*first);
}

}  // namespace

// Everything before the first dot must parse as an actor, and a name without a dot fails. Example:
// `<actor>.00000000000000ff.log` gives generation 255 and suffix `.log`, and `<actor>.log` gives
// generation 0 and suffix `.log`. A suffix whose 16 characters after the dot are not all hex is
// kept whole, with generation 0.
std::optional<FileName> parse_file_name(const std::string& name) {
  const auto dot = name.find('.');
  const auto actor = parse_actor(std::string_view(name).substr(0, dot));
  if (!actor || dot == std::string::npos) {
    return std::nullopt;
  }
  FileName parsed{*actor, 0, name.substr(dot)};
  constexpr std::size_t digits = 16;
  if (parsed.suffix.size() > digits + 1 && parsed.suffix[digits + 1] == '.') {
    std::uint64_t generation = 0;
    const char* first = parsed.suffix.data() + 1;
    const auto [end, error] = std::from_chars(first, first + digits, generation, 16);
    if (error == std::errc() && end == first + digits) {
      parsed.generation = generation;
      parsed.suffix.erase(0, digits + 1);
    }
  }
  return parsed;
}

// Generation 0 gets no digits, so the name parses back to the same generation; 255 is written as
// 00000000000000ff.
std::string file_name(const ActorId& actor, std::uint64_t generation, std::string_view suffix) {
  if (generation == 0) {
    return actor.to_hex() + std::string(suffix);
  }
  char digits[17] = {};
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generation));
  return actor.to_hex() + "." + digits + std::string(suffix);
}

RemoteFiles::RemoteFiles(std::filesystem::path folder, ActorId own)
    : folder_(std::move(folder)), own_(own) {}

// Taking the maps by exchange leaves the moved-from object without cursors, so its destructor
// closes none of the moved descriptors.
RemoteFiles::RemoteFiles(RemoteFiles&& other) noexcept
    : folder_(std::move(other.folder_)),
      own_(other.own_),
      logs_(std::exchange(other.logs_, {})),
      snapshots_(std::exchange(other.snapshots_, {})),
      newest_(std::exchange(other.newest_, {})) {}

RemoteFiles& RemoteFiles::operator=(RemoteFiles&& other) noexcept {
  if (this != &other) {
    // This object's own descriptors are closed before the other's are taken over.
    close_all();
    folder_ = std::move(other.folder_);
    own_ = other.own_;
    logs_ = std::exchange(other.logs_, {});
    snapshots_ = std::exchange(other.snapshots_, {});
    newest_ = std::exchange(other.newest_, {});
  }
  return *this;
}

RemoteFiles::~RemoteFiles() { close_all(); }

// Only log cursors hold descriptors; snapshots are tracked by their marks alone.
void RemoteFiles::close_all() {
  for (auto& [actor, cursor] : logs_) {
    if (cursor.descriptor >= 0) {
      ::close(cursor.descriptor);
    }
  }
  logs_.clear();
}

std::expected<RemoteFiles::Reading, std::string> RemoteFiles::read_new(Document& document,
                                                                      std::uint64_t byte_budget) {
  struct Listed {
    FileName name;
    std::filesystem::path path;
    bool is_log = false;
  };
  std::vector<Listed> listed;
  Reading reading;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    auto name = parse_file_name(entry.path().filename().string());
    if (!name || (name->suffix != ".log" && name->suffix != ".snapshot")) {
      continue;
    }
    // The own id's files are handed back in `own_files` rather than read as another writer's.
    if (name->actor == own_) {
      reading.own_files.emplace_back(entry.path(), name->generation);
      continue;
    }
    const bool is_log = name->suffix == ".log";
    listed.push_back({std::move(*name), entry.path(), is_log});
  }
  // Unlike `files_of`, a folder that cannot be listed fails the reading.
  if (error) {
    return std::unexpected("cannot read the folder " + folder_.string() + ": " + error.message());
  }
  // Each actor's files oldest generation first, so that a fold's files listed beside the ones
  // it replaces are not taken for older copies.
  std::sort(listed.begin(), listed.end(), [](const Listed& left, const Listed& right) {
    // Orders by actor, then generation, with a snapshot before a log of the same generation. The
    // snapshot loop relies on this order to take each actor's last listed snapshot as its newest.
    return std::tie(left.name.actor, left.name.generation, left.is_log) <
           std::tie(right.name.actor, right.name.generation, right.is_log);
  });
  auto listed_later = [&](const ActorId& actor, std::uint64_t generation) {
    return std::any_of(listed.begin(), listed.end(), [&](const Listed& file) {
      return file.name.actor == actor && file.name.generation > generation;
    });
  };
  auto is_listed = [&](const std::filesystem::path& path) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const Listed& file) { return file.path == path; });
  };

  // Logs gone: folded by their writer (a later generation is there), or removed. What they
  // hold beyond the offset is read through the open descriptor, budget or not.
  for (auto gone = logs_.begin(); gone != logs_.end();) {
    // A log still listed keeps its cursor. A vanished one is drained through its descriptor with
    // no budget and dropped. Its vanishing asks for a fold unless a later generation of the same
    // actor is listed.
    if (is_listed(gone->first)) {
      ++gone;
      continue;
    }
    if (gone->second.descriptor >= 0) {
      read_records(gone->first, gone->second, reading, nullptr);
      ::close(gone->second.descriptor);
    }
    const auto name = parse_file_name(gone->first.filename().string());
    reading.fold_wanted = reading.fold_wanted || !listed_later(name->actor, name->generation);
    gone = logs_.erase(gone);
  }
  // Marks of vanished snapshots are forgotten, so a snapshot that reappears at that path is read
  // again.
  std::erase_if(snapshots_, [&](const auto& seen) { return !is_listed(seen.first); });

  // Every file's generation is checked before any is read, so an older copy is reported even when
  // the budget runs out first.
  for (const Listed& file : listed) {
    const bool seen = file.is_log ? logs_.contains(file.path) : snapshots_.contains(file.path);
    note_generation(file.path, file.name.actor, file.name.generation, seen, reading);
  }
  for (const Listed& file : listed) {
    if (!file.is_log) {
      continue;
    }
    // Once the budget is spent, the remaining logs are left for the next call, which lists them
    // again.
    if (byte_budget == 0) {
      reading.more_waiting = true;
      break;
    }
    // The first time a log is seen, `logs_[file.path]` creates an empty cursor, which `follow_log`
    // then opens.
    follow_log(file.path, logs_[file.path], reading, byte_budget);
  }
  for (std::size_t index = 0; index < listed.size(); ++index) {
    const Listed& file = listed[index];
    if (file.is_log) {
      continue;
    }
    // Only an actor's newest snapshot: it holds what the ones before it held.
    const bool superseded =
        std::any_of(listed.begin() + static_cast<std::ptrdiff_t>(index) + 1, listed.end(),
                    [&](const Listed& later) {
                      return !later.is_log && later.name.actor == file.name.actor;
                    });
    // A superseded snapshot gets an empty mark entry, so on later calls it counts as seen and is
    // not reported as an older copy.
    if (superseded) {
      snapshots_.try_emplace(file.path);
      continue;
    }
    read_snapshot(file.path, document, reading);
  }
  return reading;
}

void RemoteFiles::set_own(const ActorId& own) {
  if (own == own_) {
    return;
  }
  // Marks every file of the id being left, so `note_generation` can later tell whether any of them
  // changed or a new one arrived. Setting the current id again changes nothing.
  auto& present = retired_[own_];
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const auto name = parse_file_name(entry.path().filename().string());
    if (const auto mark = mark_of(entry.path()); name && name->actor == own_ && mark) {
      present[entry.path()] = *mark;
    }
  }
  own_ = own;
}

void RemoteFiles::note_generation(const std::filesystem::path& path, const ActorId& actor,
                                  std::uint64_t generation, bool seen_before, Reading& reading) {
  // Only ids left through `set_own` are checked. `exchange` stores the current mark and returns
  // the previous one; a path that was never marked compares against an empty mark, so a newly
  // arrived file is reported too.
  const auto retired = retired_.find(actor);
  const auto mark = retired != retired_.end() ? mark_of(path) : std::nullopt;
  if (mark && std::exchange(retired->second[path], *mark) != *mark) {
    reading.problems.push_back(
        {path, 0,
         "a file of a writer id this client stopped writing as arrived (an older copy, or "
         "someone else writing under it); every change it holds is read"});
    reading.fold_wanted = true;
  }
  // A file not seen before whose generation is below the newest read for its actor is an older
  // copy. Example: after generation 3 was read, a new generation-2 file is reported and `newest`
  // stays 3.
  std::uint64_t& newest = newest_[actor];
  if (!seen_before && generation < newest) {
    reading.problems.push_back({path, 0,
                                "an older copy arrived (generation " + std::to_string(generation) +
                                    " after " + std::to_string(newest) +
                                    " was read); every change read before is kept"});
    reading.fold_wanted = true;
  }
  newest = std::max(newest, generation);
}

void RemoteFiles::follow_log(const std::filesystem::path& path, LogCursor& cursor,
                             Reading& reading, std::uint64_t& budget) {
  struct stat at_path {};
  if (::stat(path.c_str(), &at_path) != 0) {
    return;  // gone for a moment while being replaced, or for good: nothing to read
  }
  const FileMark now = mark_from(at_path);
  // Same file as the cursor follows. An ignored file stays ignored until another file takes the
  // path. A shrink below the offset means an older copy. A changed mark whose last read bytes
  // differ means the file was rewritten rather than appended to.
  if (at_path.st_dev == cursor.device && at_path.st_ino == cursor.inode) {
    if (cursor.ignored) {
      return;
    }
    if (cursor.descriptor >= 0) {
      if (static_cast<std::uint64_t>(at_path.st_size) < cursor.offset) {
        went_back(path, cursor, static_cast<std::uint64_t>(at_path.st_size), reading);
        return;
      }
      if (now != cursor.seen && !tail_unchanged(cursor)) {
        replaced(path, cursor, reading);
      }
      cursor.seen = now;
      read_records(path, cursor, reading, &budget);
      return;
    }
  }
  // Another file is at the path, or none is open yet: it is opened anew, and at most 16 bytes are
  // read to classify it.
  const std::optional<OpenedFile> opened_file = open_with_status(path);
  if (!opened_file) {
    return;
  }
  const int fresh = opened_file->descriptor;
  const struct stat& opened = opened_file->status;
  std::uint8_t first[log_header_size] = {};
  const ssize_t got = ::pread(fresh, first, sizeof first, 0);
  const LogHeader header =
      read_log_header(std::span<const std::uint8_t>(first, got > 0 ? static_cast<std::size_t>(got) : 0));
  if (header.kind == LogHeaderKind::Incomplete) {
    ::close(fresh);  // looked at again on the next call
    return;
  }
  if (!starts_like_a_log(fresh, header)) {
    ::close(fresh);
    reading.problems.push_back({path, 0, "not a workspace log; ignored"});
    if (cursor.descriptor >= 0) {
      ::close(cursor.descriptor);
    }
    // The cursor keeps the rejected file's device and inode, so later calls skip it without
    // reporting it again.
    LogCursor ignored;
    ignored.device = opened.st_dev;
    ignored.inode = opened.st_ino;
    ignored.ignored = true;
    cursor = std::move(ignored);
    return;
  }
  if (cursor.descriptor >= 0) {
    // The new file counts as a copy of the same log only when both headers are Complete and of one
    // generation; for such a copy, a smaller size means an older one.
    const bool same_log = header.kind == LogHeaderKind::Complete &&
                          cursor.header.kind == LogHeaderKind::Complete &&
                          header.generation == cursor.header.generation;
    if (same_log && static_cast<std::uint64_t>(opened.st_size) < cursor.offset) {
      ::close(fresh);
      went_back(path, cursor, static_cast<std::uint64_t>(opened.st_size), reading);
      return;
    }
    if (!same_log) {
      // Another log under this name (a log named before generations were, folded): whatever
      // the replaced file still holds beyond the offset, before leaving it, all of it, budget
      // or not, since the file is not read again.
      read_records(path, cursor, reading, nullptr);
      start_at_first_record(cursor, header);
    } else {
      // The new file's first `offset` bytes must match the running checksum; a difference means
      // other content, so the file is read again from its first record.
      auto prefix = read_from(fresh, 0, cursor.offset);
      if (!prefix || content_checksum(*prefix) != cursor.checksum) {
        replaced(path, cursor, reading);
      }
    }
    ::close(cursor.descriptor);
  } else {
    start_at_first_record(cursor, header);
  }
  // The cursor moves to the new descriptor. For a matching copy the offset stays where it was, so
  // only bytes past those already read are taken.
  cursor.seen = mark_from(opened);
  cursor.descriptor = fresh;
  cursor.device = opened.st_dev;
  cursor.inode = opened.st_ino;
  cursor.header = header;
  cursor.ignored = false;
  read_records(path, cursor, reading, &budget);
}

void RemoteFiles::went_back(const std::filesystem::path& path, LogCursor& cursor,
                            std::uint64_t size, Reading& reading) {
  reading.problems.push_back({path, size,
                              "an older copy of the log arrived (it went back from byte " +
                                  std::to_string(cursor.offset) +
                                  "); every change read from it before is kept"});
  reading.fold_wanted = true;
  ::close(cursor.descriptor);
  // Resetting the identity too makes the next call open the file anew and read it from its first
  // record.
  cursor = LogCursor{};
}

void RemoteFiles::replaced(const std::filesystem::path& path, LogCursor& cursor,
                           Reading& reading) {
  reading.problems.push_back({path, 0,
                              "the log was replaced by one of other content (the " +
                                  std::to_string(cursor.offset) +
                                  " bytes read differ); every change read before is kept, and "
                                  "the new one is read from its start"});
  reading.fold_wanted = true;
  // The descriptor is kept; offset, tail and checksum go back to just after the header.
  start_at_first_record(cursor, cursor.header);
}

void RemoteFiles::start_at_first_record(LogCursor& cursor, const LogHeader& header) {
  // Invariant from here on: `checksum` is the CRC of the file's first `offset` bytes, and `tail`
  // holds the last of them, up to `kept_tail_bytes`. A Complete header seeds both with its 16
  // bytes; a legacy log starts empty at 0.
  cursor.offset = header.records_start();
  cursor.tail = header.kind == LogHeaderKind::Complete ? log_header(header.generation)
                                                       : std::vector<std::uint8_t>{};
  cursor.checksum = content_checksum(cursor.tail);
}

// Rereads, through the open descriptor, the bytes that end at `offset`. Equal bytes mean the file
// only grew; a short read or a difference means earlier content changed.
bool RemoteFiles::tail_unchanged(const LogCursor& cursor) {
  std::vector<std::uint8_t> now(cursor.tail.size());
  const auto at = static_cast<off_t>(cursor.offset - cursor.tail.size());
  return ::pread(cursor.descriptor, now.data(), now.size(), at) ==
             static_cast<ssize_t>(now.size()) &&
         now == cursor.tail;
}

void RemoteFiles::read_records(const std::filesystem::path& path, LogCursor& cursor,
                               Reading& reading, std::uint64_t* budget) {
  // A null budget reads to the end; it is used for logs that are being left.
  const std::uint64_t limit = budget != nullptr ? *budget : UINT64_MAX;
  auto bytes = read_from(cursor.descriptor, cursor.offset, limit);
  if (!bytes) {
    reading.stops.push_back({path, cursor.offset, bytes.error()});
    return;
  }
  Frames frames = read_frames(*bytes);
  // A read that filled the limit exactly may have been cut short by the budget.
  const bool capped = bytes->size() == limit;
  if (capped && frames.consumed == 0) {
    // One record larger than the budget: read it whole.
    bytes = read_from(cursor.descriptor, cursor.offset);
    if (!bytes) {
      reading.stops.push_back({path, cursor.offset, bytes.error()});
      return;
    }
    frames = read_frames(*bytes);
  }
  if (budget != nullptr) {
    *budget -= std::min<std::uint64_t>(*budget, std::max<std::uint64_t>(frames.consumed, 1));
    if (capped) {
      reading.more_waiting = true;
    }
  }
  reading.changes.insert(reading.changes.end(), std::make_move_iterator(frames.changes.begin()),
                         std::make_move_iterator(frames.changes.end()));
  for (const SkippedBytes& skipped : frames.skipped) {
    reading.problems.push_back(
        {path, cursor.offset + skipped.offset,
         "damaged record passed over (" + skipped.reason + "); the records after it were read"});
    reading.fold_wanted = true;
  }
  // The consumed bytes extend the running checksum and the tail: at most their last
  // `kept_tail_bytes` are appended, then the tail is trimmed to that length.
  const auto consumed = std::span(*bytes).first(frames.consumed);
  cursor.checksum = content_checksum(consumed, cursor.checksum);
  cursor.tail.insert(cursor.tail.end(), consumed.end() - static_cast<std::ptrdiff_t>(std::min(consumed.size(), kept_tail_bytes)),
                     consumed.end());
  if (cursor.tail.size() > kept_tail_bytes) {
    cursor.tail.erase(cursor.tail.begin(), cursor.tail.end() - static_cast<std::ptrdiff_t>(kept_tail_bytes));
  }
  cursor.offset += frames.consumed;
  // When the budget cut the read, a torn last frame may be just the cut, so no stop is reported.
  if (frames.stop && !(budget != nullptr && capped)) {
    reading.stops.push_back({path, cursor.offset, *frames.stop});
  }
}

void RemoteFiles::read_snapshot(const std::filesystem::path& path, Document& document,
                                Reading& reading) {
  const std::optional<OpenedFile> opened_file = open_with_status(path);
  if (!opened_file) {
    return;
  }
  const int descriptor = opened_file->descriptor;
  const FileMark mark = mark_from(opened_file->status);
  auto& seen = snapshots_[path];
  // An unchanged mark means this snapshot was read already.
  if (seen == mark) {
    ::close(descriptor);
    return;
  }
  auto bytes = read_from(descriptor, 0);
  ::close(descriptor);
  // The mark is stored before the load, so a snapshot that fails to read or load is not tried
  // again until it changes.
  seen = mark;
  if (!bytes) {
    reading.problems.push_back({path, 0, bytes.error()});
    return;
  }
  auto loaded = Document::load(*bytes);
  if (!loaded) {
    reading.problems.push_back({path, 0,
                                "a snapshot that does not load (" + loaded.error() +
                                    "); the logs and the other snapshots were read instead"});
    reading.fold_wanted = true;
    return;
  }
  // Only the changes past `document`'s heads go into the reading.
  auto lacking = loaded->changes_since(document.heads());
  reading.changes.insert(reading.changes.end(), std::make_move_iterator(lacking.begin()),
                         std::make_move_iterator(lacking.end()));
}

}  // namespace crdt::detail
