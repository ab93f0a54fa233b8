// The workspace folder: per-actor logs of framed change records, per-actor snapshots, and a
// lock per actor. Record frame: payload length (u32, little endian), CRC-32 of the payload
// (u32, little endian), payload (one change). A frame whose length runs past the end of the
// file or whose checksum does not match ends the readable part of that log.
#include "framework/crdt/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

namespace crdt {
namespace {

constexpr std::size_t frame_header = 8;
constexpr std::uint32_t max_record_size = 1u << 30;
// A snapshot is folded once this many records were appended since the last one.
constexpr std::size_t fold_after_records = 20000;

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::optional<ActorId> parse_actor(std::string_view hex) {
  if (hex.size() != 32) {
    return std::nullopt;
  }
  ActorId actor;
  for (std::size_t index = 0; index < 16; ++index) {
    auto digit = [](char letter) -> int {
      if (letter >= '0' && letter <= '9') {
        return letter - '0';
      }
      if (letter >= 'a' && letter <= 'f') {
        return letter - 'a' + 10;
      }
      return -1;
    };
    int high = digit(hex[2 * index]);
    int low = digit(hex[2 * index + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    actor.bytes[index] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return actor;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) {
    return std::nullopt;
  }
  // One read of the whole file: a snapshot is read at every open.
  auto size = static_cast<std::streamsize>(stream.tellg());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamsize>(size, 0)));
  stream.seekg(0);
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return std::nullopt;
  }
  return bytes;
}

std::uint32_t read_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

struct LogContents {
  std::vector<ChangeBytes> changes;
  std::uint64_t valid_size = 0;
  std::optional<std::string> damage;
};

LogContents parse_log(std::span<const std::uint8_t> bytes) {
  LogContents contents;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    if (bytes.size() - offset < frame_header) {
      contents.damage = "torn record header";
      break;
    }
    std::uint32_t size = read_u32(bytes.data() + offset);
    std::uint32_t expected = read_u32(bytes.data() + offset + 4);
    if (size > max_record_size || size > bytes.size() - offset - frame_header) {
      contents.damage = "record runs past the end of the log";
      break;
    }
    auto payload = bytes.subspan(offset + frame_header, size);
    if (checksum(payload) != expected) {
      contents.damage = "record checksum mismatch";
      break;
    }
    contents.changes.emplace_back(payload.begin(), payload.end());
    offset += frame_header + size;
  }
  contents.valid_size = offset;
  return contents;
}

bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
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

// Takes the lock file of `actor` in `folder`; the descriptor, or -1 when another holds it.
int try_lock(const std::filesystem::path& folder, const ActorId& actor) {
  auto path = folder / (actor.to_hex() + ".lock");
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return -1;
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

struct Workspace::State {
  std::filesystem::path folder;
  Document document;
  int lock_descriptor = -1;
  int log_descriptor = -1;
  std::size_t logged = 0;
  std::size_t records_since_snapshot = 0;
  std::optional<Clock::time_point> unsynced_since;
  std::vector<StoreDamage> damage;
  bool closed = false;

  std::filesystem::path file(std::string_view suffix) const {
    return folder / (document.actor().to_hex() + std::string(suffix));
  }

  std::expected<void, std::string> append_new_changes() {
    auto fresh = document.history_from(logged);
    if (fresh.empty()) {
      return {};
    }
    std::vector<std::uint8_t> frames;
    for (const ChangeBytes& change : fresh) {
      append_u32(frames, static_cast<std::uint32_t>(change.size()));
      append_u32(frames, checksum(change));
      frames.insert(frames.end(), change.begin(), change.end());
    }
    if (!write_all(log_descriptor, frames)) {
      return std::unexpected(errno_text("cannot append to " + file(".log").string()));
    }
    logged += fresh.size();
    records_since_snapshot += fresh.size();
    return {};
  }

  std::expected<void, std::string> sync() {
    if (::fdatasync(log_descriptor) != 0) {
      return std::unexpected(errno_text("cannot sync " + file(".log").string()));
    }
    unsynced_since.reset();
    return {};
  }

  // Changes still waiting for their dependencies live only in the logs: folding would drop
  // them from this actor's log.
  bool can_fold() const { return document.waiting_changes() == 0; }

  // Writes the whole document as this actor's snapshot, then empties this actor's log,
  // whose every record the snapshot now holds.
  std::expected<void, std::string> fold() {
    auto saved = document.save();
    auto temporary = file(".snapshot.tmp");
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
      return std::unexpected(errno_text("cannot write " + temporary.string()));
    }
    bool written = write_all(descriptor, saved) && ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written) {
      return std::unexpected(errno_text("cannot write " + temporary.string()));
    }
    std::error_code error;
    std::filesystem::rename(temporary, file(".snapshot"), error);
    if (error) {
      return std::unexpected("cannot replace the snapshot: " + error.message());
    }
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      ::fsync(directory);
      ::close(directory);
    }
    if (::ftruncate(log_descriptor, 0) != 0 || ::fdatasync(log_descriptor) != 0) {
      return std::unexpected(errno_text("cannot empty " + file(".log").string()));
    }
    records_since_snapshot = 0;
    return {};
  }
};

Workspace::Workspace(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&& other) noexcept {
  if (this != &other) {
    if (state_) {
      (void)close();
    }
    state_ = std::move(other.state_);
  }
  return *this;
}
Workspace::~Workspace() {
  if (state_) {
    (void)close();
  }
}

Document& Workspace::document() {
  return state_->document;
}
const std::filesystem::path& Workspace::folder() const {
  return state_->folder;
}
const std::vector<StoreDamage>& Workspace::damage() const {
  return state_->damage;
}

std::expected<void, std::string> Workspace::flush_if_due(Clock::time_point now) {
  if (state_->closed) {
    return std::unexpected("the workspace is closed");
  }
  std::size_t before = state_->logged;
  if (auto appended = state_->append_new_changes(); !appended) {
    return appended;
  }
  if (state_->logged != before && !state_->unsynced_since) {
    state_->unsynced_since = now;
  }
  if (state_->unsynced_since && now - *state_->unsynced_since >= sync_delay) {
    if (auto synced = state_->sync(); !synced) {
      return synced;
    }
  }
  if (state_->records_since_snapshot >= fold_after_records && state_->can_fold()) {
    return state_->fold();
  }
  return {};
}

std::optional<Workspace::Clock::time_point> Workspace::next_flush_due() const {
  if (!state_->unsynced_since) {
    return std::nullopt;
  }
  return *state_->unsynced_since + sync_delay;
}

std::expected<void, std::string> Workspace::close() {
  if (state_->closed) {
    return {};
  }
  auto outcome = state_->append_new_changes();
  if (outcome) {
    outcome = state_->sync();
  }
  if (outcome && state_->records_since_snapshot > 0 && state_->can_fold()) {
    outcome = state_->fold();
  }
  ::close(state_->log_descriptor);
  ::close(state_->lock_descriptor);
  state_->closed = true;
  return outcome;
}

std::expected<Workspace, std::string> open_workspace(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  }
  std::set<ActorId> known;
  std::vector<std::filesystem::path> snapshots;
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    auto name = entry.path().filename().string();
    auto dot = name.find('.');
    auto actor = parse_actor(std::string_view(name).substr(0, dot));
    std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
    if (!actor || (suffix != ".log" && suffix != ".snapshot")) {
      continue;
    }
    known.insert(*actor);
    (suffix == ".log" ? logs : snapshots).push_back(entry.path());
  }
  if (error) {
    return std::unexpected("cannot list " + folder.string() + ": " + error.message());
  }
  std::sort(logs.begin(), logs.end());

  // Write as the first known actor nobody holds; a new actor when all are taken.
  ActorId actor;
  int lock = -1;
  for (const ActorId& candidate : known) {
    lock = try_lock(folder, candidate);
    if (lock >= 0) {
      actor = candidate;
      break;
    }
  }
  while (lock < 0) {
    actor = ActorId::random();
    lock = try_lock(folder, actor);
    if (lock < 0 && errno != EWOULDBLOCK) {
      return std::unexpected(errno_text("cannot lock in " + folder.string()));
    }
  }

  auto state = std::make_unique<Workspace::State>();
  state->folder = folder;
  state->lock_descriptor = lock;
  state->document = Document(actor);
  // The own snapshot first: other snapshots then give only what it lacks, which spares
  // reading their histories when they hold nothing new.
  auto own_snapshot = folder / (actor.to_hex() + ".snapshot");
  std::sort(snapshots.begin(), snapshots.end(), [&](const auto& left, const auto& right) {
    return std::pair(left != own_snapshot, left) < std::pair(right != own_snapshot, right);
  });
  std::vector<ChangeBytes> changes;
  for (const auto& path : snapshots) {
    auto bytes = read_file(path);
    auto loaded = bytes ? Document::load(*bytes, actor)
                        : std::expected<Document, std::string>(std::unexpected("unreadable"));
    if (!loaded) {
      state->damage.push_back({path, 0, loaded.error()});
      // Kept aside for a person to look at; the next fold writes a fresh snapshot.
      std::filesystem::rename(path, path.string() + ".damaged", error);
    } else if (path == own_snapshot) {
      state->document = std::move(*loaded);
    } else {
      auto lacking = loaded->changes_since(state->document.heads());
      changes.insert(changes.end(), lacking.begin(), lacking.end());
    }
  }
  auto own_log = folder / (actor.to_hex() + ".log");
  std::uint64_t own_valid_size = 0;
  for (const auto& path : logs) {
    auto bytes = read_file(path);
    if (!bytes) {
      state->damage.push_back({path, 0, "unreadable"});
      continue;
    }
    LogContents contents = parse_log(*bytes);
    if (contents.damage) {
      state->damage.push_back({path, contents.valid_size, *contents.damage});
    }
    if (path == own_log) {
      own_valid_size = contents.valid_size;
    }
    changes.insert(changes.end(), std::make_move_iterator(contents.changes.begin()),
                   std::make_move_iterator(contents.changes.end()));
  }
  if (auto applied = state->document.apply_changes(changes); !applied) {
    state->damage.push_back({folder, 0, "a stored change was refused: " + applied.error()});
  }
  state->logged = state->document.history_size();

  state->log_descriptor = ::open(own_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (state->log_descriptor < 0) {
    ::close(lock);
    return std::unexpected(errno_text("cannot open " + own_log.string()));
  }
  // New records must follow the last readable one, never a damaged tail.
  if (::ftruncate(state->log_descriptor, static_cast<off_t>(own_valid_size)) != 0) {
    ::close(state->log_descriptor);
    ::close(lock);
    return std::unexpected(errno_text("cannot trim " + own_log.string()));
  }
  return Workspace(std::move(state));
}

}  // namespace crdt
