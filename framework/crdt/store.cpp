// The workspace folder: per-actor logs of framed change records (see detail/store_log.h),
// per-actor snapshots, and a lock per actor. The reading of other actors' files while the
// workspace is open is detail/store_reader.h's.
#include "framework/crdt/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_reader.h"

namespace crdt {
namespace {

// A snapshot is folded once this many records were appended since the last one.
constexpr std::size_t fold_after_records = 20000;

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Names this machine in lock files: /etc/machine-id, else the host name.
std::string machine_name() {
  std::ifstream stream("/etc/machine-id");
  std::string name;
  std::getline(stream, name);
  if (name.empty()) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    name = host;
  }
  return name;
}

// Takes the lock file of `actor` in `folder`; the descriptor, or -1 when another holds it.
// flock only excludes processes of one machine, and a folder-sync tool carries the files of
// other machines' writers here: a known actor is taken only when its lock file names this
// machine (or nobody: a lock file of an older version, or none at all), so two machines
// never write one actor's log.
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
  const std::string machine = machine_name();
  auto recorded = detail::read_from(descriptor, 0);
  const std::string owner = recorded ? std::string(recorded->begin(), recorded->end()) : "";
  if (!owner.empty() && owner != machine) {
    ::close(descriptor);
    errno = EWOULDBLOCK;
    return -1;
  }
  if (owner.empty() && (::ftruncate(descriptor, 0) != 0 ||
                        !detail::write_all(descriptor, std::span(reinterpret_cast<const std::uint8_t*>(
                                                                     machine.data()),
                                                                 machine.size())))) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// True while a process holds `actor`'s lock in `folder`, i.e. writes its log right now.
bool writer_running(const std::filesystem::path& folder, const ActorId& actor) {
  const auto path = folder / (actor.to_hex() + ".lock");
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

// True when `path` names the file open as `descriptor`.
bool names_open_file(const std::filesystem::path& path, int descriptor) {
  struct stat at_path {};
  struct stat open_file {};
  return ::stat(path.c_str(), &at_path) == 0 && ::fstat(descriptor, &open_file) == 0 &&
         at_path.st_dev == open_file.st_dev && at_path.st_ino == open_file.st_ino;
}

void sync_folder(const std::filesystem::path& folder) {
  int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

// Writes `bytes` to `path` through a temporary file renamed over it, synced, so a reader
// finds either the old file or the whole new one. Answers the new file, open for appending.
std::expected<int, std::string> replace_file(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes) {
  auto temporary = path;
  temporary += ".tmp";
  int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return std::unexpected(errno_text("cannot write " + temporary.string()));
  }
  if (!detail::write_all(descriptor, bytes) || ::fsync(descriptor) != 0) {
    auto failure = errno_text("cannot write " + temporary.string());
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto failure = errno_text("cannot replace " + path.string());
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  return descriptor;
}

}  // namespace

struct Workspace::State {
  State(std::filesystem::path folder_path, const ActorId& actor)
      : folder(std::move(folder_path)), document(actor), remote(folder, actor) {}

  std::filesystem::path folder;
  Document document;
  detail::RemoteFiles remote;
  int lock_descriptor = -1;
  int log_descriptor = -1;
  // Bytes of whole records (and header) in the log; a failed append is cut back to it.
  std::uint64_t log_size = 0;
  // History positions before this one are in this folder (logged or folded).
  std::size_t logged = 0;
  std::size_t records_since_snapshot = 0;
  std::optional<Clock::time_point> unsynced_since;
  std::optional<Clock::time_point> write_failed_at;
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
      detail::append_frame(frames, change);
    }
    if (!detail::write_all(log_descriptor, frames)) {
      auto failure = errno_text("cannot write to " + file(".log").string());
      // A record cut short would hide every later one from readers.
      (void)::ftruncate(log_descriptor, static_cast<off_t>(log_size));
      return std::unexpected(failure);
    }
    log_size += frames.size();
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

  // Writes the whole document as this actor's snapshot, then replaces this actor's log by an
  // empty one of a new generation. The order matters to readers: see store.h.
  std::expected<void, std::string> fold() {
    auto saved = document.save();
    auto snapshot = replace_file(file(".snapshot"), saved);
    if (!snapshot) {
      return std::unexpected(snapshot.error());
    }
    ::close(*snapshot);
    sync_folder(folder);
    auto header = detail::log_header(detail::random_generation());
    auto log = replace_file(file(".log"), header);
    if (!log) {
      return std::unexpected(log.error());
    }
    sync_folder(folder);
    ::close(log_descriptor);
    log_descriptor = *log;
    log_size = header.size();
    logged = document.history_size();
    records_since_snapshot = 0;
    unsynced_since.reset();
    return {};
  }

  // After the folder or the log went away (or was replaced by someone else): once the folder
  // exists again, take the lock anew and fold everything into it.
  std::expected<void, std::string> reattach_if_lost() {
    if (names_open_file(file(".log"), log_descriptor)) {
      return {};
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      return std::unexpected("the workspace folder " + folder.string() + " is missing");
    }
    if (!names_open_file(file(".lock"), lock_descriptor)) {
      int lock = try_lock(folder, document.actor());
      if (lock < 0) {
        return std::unexpected(errno_text("cannot lock in " + folder.string()));
      }
      ::close(lock_descriptor);
      lock_descriptor = lock;
    }
    return fold();
  }

  std::expected<void, std::string> write(Clock::time_point now) {
    if (auto attached = reattach_if_lost(); !attached) {
      return attached;
    }
    const std::size_t before = logged;
    if (auto appended = append_new_changes(); !appended) {
      return appended;
    }
    if (logged != before && !unsynced_since) {
      unsynced_since = now;
    }
    if (unsynced_since && now - *unsynced_since >= sync_delay) {
      if (auto synced = sync(); !synced) {
        return synced;
      }
    }
    if (records_since_snapshot >= fold_after_records && can_fold()) {
      return fold();
    }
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
  auto written = state_->write(now);
  if (written) {
    state_->write_failed_at.reset();
  } else {
    state_->write_failed_at = now;
  }
  return written;
}

std::optional<Workspace::Clock::time_point> Workspace::next_flush_due() const {
  if (state_->write_failed_at) {
    return *state_->write_failed_at + retry_delay;
  }
  if (!state_->unsynced_since) {
    return std::nullopt;
  }
  return *state_->unsynced_since + sync_delay;
}

std::expected<Workspace::RemoteChanges, std::string> Workspace::poll_remote() {
  if (state_->closed) {
    return std::unexpected("the workspace is closed");
  }
  Document& document = state_->document;
  // The local changes first: whatever joins the history after them is remote, and remote
  // changes are not copied into this actor's log (their own writer keeps them).
  const bool local_logged = !state_->write_failed_at && state_->append_new_changes().has_value();
  auto reading = state_->remote.read_new(document, merge_slice_bytes);
  if (!reading) {
    return std::unexpected(reading.error());
  }
  const std::size_t before = document.history_size();
  auto applied = document.apply_changes(reading->changes);
  RemoteChanges merged{document.history_size() - before, reading->more_waiting};
  if (local_logged) {
    state_->logged = document.history_size();
  }
  if (!applied) {
    return std::unexpected("a change of a collaborator was refused: " + applied.error());
  }
  return merged;
}

std::expected<void, std::string> Workspace::close() {
  if (state_->closed) {
    return {};
  }
  auto outcome = state_->reattach_if_lost();
  if (outcome) {
    outcome = state_->append_new_changes();
  }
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
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = detail::parse_file_name(entry.path().filename().string());
    if (name && (name->suffix == ".log" || name->suffix == ".snapshot")) {
      known.insert(name->actor);
    }
  }
  if (error) {
    return std::unexpected("cannot list " + folder.string() + ": " + error.message());
  }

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

  auto state = std::make_unique<Workspace::State>(folder, actor);
  state->lock_descriptor = lock;
  const auto own_snapshot = state->file(".snapshot");
  const auto own_log = state->file(".log");
  auto damaged = [&](const std::filesystem::path& path, std::uint64_t offset, std::string reason) {
    state->damage.push_back({path, offset, std::move(reason)});
    if (path.extension() == ".snapshot") {
      // Kept aside for a person to look at; the next fold writes a fresh snapshot.
      std::filesystem::rename(path, path.string() + ".damaged", error);
    }
  };

  // The own files first: other snapshots then give only what they lack, which spares
  // reading their histories when they hold nothing new. Only this process writes them.
  int own_descriptor = ::open(own_snapshot.c_str(), O_RDONLY | O_CLOEXEC);
  if (own_descriptor >= 0) {
    auto bytes = detail::read_from(own_descriptor, 0);
    ::close(own_descriptor);
    auto loaded = bytes ? Document::load(*bytes, actor)
                        : std::expected<Document, std::string>(std::unexpected(bytes.error()));
    if (loaded) {
      state->document = std::move(*loaded);
    } else {
      damaged(own_snapshot, 0, loaded.error());
    }
  }
  state->log_descriptor = ::open(own_log.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (state->log_descriptor < 0) {
    ::close(lock);
    return std::unexpected(errno_text("cannot open " + own_log.string()));
  }
  auto own_bytes = detail::read_from(state->log_descriptor, 0);
  if (!own_bytes) {
    return std::unexpected("cannot read " + own_log.string() + ": " + own_bytes.error());
  }
  const detail::LogHeader header = detail::read_log_header(*own_bytes);
  std::uint64_t own_valid_size = 0;
  if (header.kind != detail::LogHeaderKind::Incomplete) {
    const auto records = std::span<const std::uint8_t>(*own_bytes).subspan(header.records_start());
    detail::Frames frames = detail::read_frames(records);
    own_valid_size = header.records_start() + frames.consumed;
    if (frames.stop) {
      state->damage.push_back({own_log, own_valid_size, *frames.stop});
    }
    (void)state->document.apply_changes(frames.changes);
  }
  // New records must follow the last readable one, never a damaged tail.
  if (::ftruncate(state->log_descriptor, static_cast<off_t>(own_valid_size)) != 0) {
    return std::unexpected(errno_text("cannot trim " + own_log.string()));
  }
  if (own_valid_size == 0) {
    const auto fresh_header = detail::log_header(detail::random_generation());
    if (!detail::write_all(state->log_descriptor, fresh_header)) {
      return std::unexpected(errno_text("cannot write " + own_log.string()));
    }
    own_valid_size = fresh_header.size();
  }
  state->log_size = own_valid_size;

  auto reading = state->remote.read_new(state->document, UINT64_MAX);
  if (!reading) {
    return std::unexpected(reading.error());
  }
  for (StoreDamage& stop : reading->stops) {
    // The last record of a log whose writer is running may be half written: it is read
    // later, not damage.
    const auto name = detail::parse_file_name(stop.file.filename().string());
    if (name && name->suffix == ".log" && writer_running(folder, name->actor)) {
      continue;
    }
    damaged(stop.file, stop.offset, std::move(stop.reason));
  }
  if (auto applied = state->document.apply_changes(reading->changes); !applied) {
    state->damage.push_back({folder, 0, "a stored change was refused: " + applied.error()});
  }
  state->logged = state->document.history_size();
  return Workspace(std::move(state));
}

}  // namespace crdt
