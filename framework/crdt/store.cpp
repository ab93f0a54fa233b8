// The workspace folder: per-actor logs of framed change records (see detail/store_log.h),
// per-actor snapshots, and a lock per actor (detail/store_lock.h). The reading of other
// actors' files while the workspace is open is detail/store_reader.h's; what an installation
// remembers of its writers, detail/store_installation.h's.
#include "framework/crdt/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "framework/crdt/detail/store_installation.h"
#include "framework/crdt/detail/store_lock.h"
#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_own_files.h"
#include "framework/crdt/detail/store_reader.h"
#include "framework/crdt/detail/store_retired.h"

namespace crdt {
namespace {

// A snapshot is folded once this many records were appended since the last one.
constexpr std::size_t fold_after_records = 20000;

}  // namespace

struct Workspace::State {
  State(std::filesystem::path folder_path, const ActorId& actor)
      : folder(std::move(folder_path)), document(actor), remote(folder, actor) {}

  std::filesystem::path folder;
  Document document;
  detail::RemoteFiles remote;
  std::optional<detail::Installation> installation;
  std::string installation_id;
  detail::Lock lock;
  detail::MarkFile mark;
  // The generation of this writer's files: every fold writes the next one's.
  std::uint64_t generation = 1;
  int log_descriptor = -1;
  // Bytes of whole records (and header) in the log; a failed append is cut back to it.
  std::uint64_t log_size = 0;
  // The content checksum of those bytes: a copy of the log with the same is the same log.
  std::uint32_t log_checksum = 0;
  // The log as this writer last wrote it.
  std::optional<detail::FileMark> log_mark;
  // The snapshot as this writer last wrote or loaded it; none when it has written none.
  std::optional<detail::FileMark> snapshot;
  // History positions before this one are in this folder (logged or folded).
  std::size_t logged = 0;
  std::size_t records_since_snapshot = 0;
  // The history size when this writer last folded: its snapshot holds that much.
  std::size_t folded_history = 0;
  // Something this writer holds is no longer in the file it came from: fold it into its own.
  bool fold_wanted = false;
  std::optional<Clock::time_point> unsynced_since;
  std::optional<Clock::time_point> write_failed_at;
  std::vector<StoreDamage> damage;
  // The actors this process wrote as and retired: a copy of their files arriving later in
  // this session is removed again, whether or not the installation still keeps their marks.
  std::vector<ActorId> retired;
  bool closed = false;

  std::filesystem::path file(std::string_view suffix) const {
    return folder / detail::file_name(document.actor(), generation, suffix);
  }

  void record_mark(bool closed = false, bool sync = false) {
    mark.record(document.last_counter(document.actor()), generation, closed, sync);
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
      auto failure = detail::errno_text("cannot write to " + file(".log").string());
      // A record cut short would hide every later one from readers.
      (void)::ftruncate(log_descriptor, static_cast<off_t>(log_size));
      log_mark = detail::mark_of(log_descriptor);
      return std::unexpected(failure);
    }
    log_mark = detail::mark_of(log_descriptor);
    log_size += frames.size();
    log_checksum = detail::content_checksum(frames, log_checksum);
    logged += fresh.size();
    records_since_snapshot += fresh.size();
    record_mark();
    return {};
  }

  std::expected<void, std::string> sync() {
    if (::fdatasync(log_descriptor) != 0) {
      return std::unexpected(detail::errno_text("cannot sync " + file(".log").string()));
    }
    unsynced_since.reset();
    return {};
  }

  // Changes still waiting for their dependencies live only in the logs: folding would drop
  // them from this actor's log.
  bool can_fold() const { return document.waiting_changes() == 0; }

  // Writes the whole document as this actor's snapshot of the next generation, then an empty
  // log of that generation, then removes the files of the generations before: no file is
  // ever rewritten under its name, so a sync tool comparing names, sizes and times never
  // takes a new file for one it carried. The order matters to readers: see store.h.
  std::expected<void, std::string> fold() {
    const mode_t mode = detail::file_mode(folder);
    const std::uint64_t next = generation + 1;
    const ActorId actor = document.actor();
    const auto snapshot_path = folder / detail::file_name(actor, next, ".snapshot");
    auto written = detail::replace_file(snapshot_path, document.save(), mode);
    if (!written) {
      return std::unexpected(written.error());
    }
    const auto snapshot_written = detail::mark_of(*written);
    ::close(*written);
    detail::sync_folder(folder);
    auto header = detail::log_header(next);
    auto log = detail::replace_file(folder / detail::file_name(actor, next, ".log"), header, mode);
    if (!log) {
      // The generation is written again by the next fold: no file of a generation after
      // this writer's own stays behind.
      ::unlink(snapshot_path.c_str());
      return std::unexpected(log.error());
    }
    detail::sync_folder(folder);
    if (log_descriptor >= 0) {
      ::close(log_descriptor);
    }
    generation = next;
    snapshot = snapshot_written;
    log_descriptor = *log;
    log_size = header.size();
    log_checksum = detail::content_checksum(header);
    log_mark = detail::mark_of(log_descriptor);
    logged = document.history_size();
    records_since_snapshot = 0;
    folded_history = document.history_size();
    fold_wanted = false;
    unsynced_since.reset();
    record_mark();
    for (const auto& [path, file_generation] : detail::files_of(folder, actor)) {
      if (file_generation < generation) {
        ::unlink(path.c_str());
      }
    }
    remove_retired();
    return {};
  }

  // The snapshot just written holds everything this writer holds: the files of the actors
  // this installation retired here can go once they are proven to hold nothing more.
  void remove_retired() {
    std::vector<ActorId> actors = retired;
    if (installation) {
      for (const ActorId& actor : installation->retired_for(folder)) {
        if (std::find(actors.begin(), actors.end(), actor) == actors.end()) {
          actors.push_back(actor);
        }
      }
    }
    for (const ActorId& gone : detail::remove_retired_files(folder, actors, document)) {
      if (installation) {
        installation->forget_retired(gone);
      }
    }
  }

  void report(const std::filesystem::path& path, std::uint64_t offset, std::string what) {
    damage.push_back({path, offset, std::move(what)});
  }

  // This writer can no longer prove which changes its actor made (its files went back, were
  // replaced or damaged): it signs its future changes as a new actor and writes everything it
  // holds under it, so no (actor, counter) ever names two changes. The old actor is never
  // resumed.
  std::expected<void, std::string> take_new_actor() {
    ActorId fresh;
    detail::Lock fresh_lock;
    do {
      fresh = ActorId::random();
      fresh_lock = detail::try_lock(folder, fresh, installation_id);
      if (fresh_lock.descriptor < 0 && errno != EWOULDBLOCK) {
        return std::unexpected(detail::errno_text("cannot lock in " + folder.string()));
      }
    } while (fresh_lock.descriptor < 0);
    const ActorId old = document.actor();
    mark.retire();
    retired.push_back(old);
    // Nobody writes as the retired actor again: its lock file goes too.
    detail::release(folder, old, lock, true);
    lock = fresh_lock;
    document.change_actor(fresh);
    remote.set_own(fresh);
    generation = 0;
    if (installation) {
      auto marked = installation->mark(fresh, folder, 0, generation);
      if (marked) {
        mark = std::move(*marked);
      }
    }
    snapshot.reset();
    return fold();
  }

  // Runs before every write: rewrites this writer's files when they went missing, and takes
  // a new actor when they changed under it.
  std::expected<void, std::string> keep_own_files() {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      return std::unexpected("the workspace folder " + folder.string() + " is missing");
    }
    if (!detail::names_open_file(detail::lock_path(folder, document.actor()), lock.descriptor)) {
      detail::Lock retaken = detail::try_lock(folder, document.actor(), installation_id);
      if (retaken.descriptor < 0) {
        return std::unexpected(detail::errno_text("cannot lock in " + folder.string()));
      }
      detail::release(folder, document.actor(), lock, false);
      lock = retaken;
    }
    const auto log = detail::mark_of(file(".log"));
    if (log && log != log_mark && !adopt_identical_log()) {
      report(file(".log"), log_size,
             "this client's log was replaced or written to by someone else (" +
                 std::to_string(log->size) + " bytes where it wrote " + std::to_string(log_size) +
                 "); everything is written again under a new writer id");
      return take_new_actor();
    }
    const auto snapshot_now = detail::mark_of(file(".snapshot"));
    if (!log || (snapshot && snapshot_now != snapshot) || fold_wanted) {
      return fold();
    }
    return {};
  }

  // A copy of this writer's log holding the very bytes it wrote (a sync tool carrying it back
  // and forth) is the same log: appending goes on in the copy.
  bool adopt_identical_log() {
    const auto path = file(".log");
    const int copy = ::open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (copy < 0) {
      return false;
    }
    auto bytes = detail::read_from(copy, 0, log_size + 1);
    if (!bytes || bytes->size() != log_size || detail::content_checksum(*bytes) != log_checksum) {
      ::close(copy);
      return false;
    }
    ::close(log_descriptor);
    log_descriptor = copy;
    log_mark = detail::mark_of(log_descriptor);
    return true;
  }

  // What this writer's files of other generations than its own mean: an earlier one is an
  // older copy brought back (removed: the newer files hold all it held); a later one was
  // written by someone else under this writer id, which then cannot prove what it wrote.
  std::expected<void, std::string> check_generations(const detail::GenerationFiles& own_files) {
    for (const auto& [path, file_generation] : own_files) {
      if (file_generation > generation) {
        report(path, 0,
               "a file of this client's writer id appeared that it did not write (generation " +
                   std::to_string(file_generation) + " after its " + std::to_string(generation) +
                   "); everything is written again under a new writer id");
        return take_new_actor();
      }
    }
    for (const auto& [path, file_generation] : own_files) {
      if (file_generation < generation) {
        report(path, 0,
               "an older copy of this client's file arrived (generation " +
                   std::to_string(file_generation) + ", it writes " + std::to_string(generation) +
                   "); removed, its newer files hold everything it held");
        ::unlink(path.c_str());
      }
    }
    return {};
  }

  std::expected<void, std::string> write(Clock::time_point now) {
    if (auto kept = keep_own_files(); !kept) {
      return kept;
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

  // Opens this writer's log for appending after its last whole record (`valid_size` bytes of
  // content checksum `checksum`).
  std::expected<void, std::string> resume_log(std::uint64_t valid_size, std::uint32_t checksum) {
    const auto path = file(".log");
    log_descriptor =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, detail::file_mode(folder));
    if (log_descriptor < 0) {
      return std::unexpected(detail::errno_text("cannot open " + path.string()));
    }
    if (::ftruncate(log_descriptor, static_cast<off_t>(valid_size)) != 0) {
      return std::unexpected(detail::errno_text("cannot trim " + path.string()));
    }
    if (valid_size == 0) {
      const auto header = detail::log_header(generation);
      if (!detail::write_all(log_descriptor, header)) {
        return std::unexpected(detail::errno_text("cannot write " + path.string()));
      }
      valid_size = header.size();
      checksum = detail::content_checksum(header);
    }
    log_checksum = checksum;
    log_mark = detail::mark_of(log_descriptor);
    log_size = valid_size;
    return {};
  }

  // Records what a reading found wrong.
  void take_problems(detail::RemoteFiles::Reading& reading) {
    for (StoreDamage& problem : reading.problems) {
      damage.push_back(std::move(problem));
    }
    fold_wanted = fold_wanted || reading.fold_wanted;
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
  if (state_->fold_wanted) {
    return Clock::now();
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
  // The own files and local changes first: whatever joins the history after them is remote,
  // and remote changes are not copied into this actor's log (their own writer keeps them).
  const bool local_logged = !state_->write_failed_at && state_->keep_own_files().has_value() &&
                            state_->append_new_changes().has_value();
  auto reading = state_->remote.read_new(document, merge_slice_bytes);
  if (!reading) {
    return std::unexpected(reading.error());
  }
  state_->take_problems(*reading);
  if (local_logged) {
    (void)state_->check_generations(reading->own_files);
  }
  const std::size_t before = document.history_size();
  auto applied = document.apply_changes(reading->changes);
  RemoteChanges merged{document.history_size() - before, reading->more_waiting};
  if (local_logged) {
    state_->logged = document.history_size();
  }
  if (!applied) {
    state_->report(state_->folder, 0,
                   "a change of a collaborator was refused (" + applied.error() +
                       "); the changes before it were kept");
  }
  return merged;
}

std::expected<void, std::string> Workspace::close() {
  if (state_->closed) {
    return {};
  }
  auto outcome = state_->keep_own_files();
  if (outcome) {
    outcome = state_->append_new_changes();
  }
  if (outcome) {
    outcome = state_->sync();
  }
  // Every change this client holds reaches its own files: what it merged from others too,
  // which their files may lose (an older copy restored, a damaged snapshot).
  if (outcome && state_->document.history_size() != state_->folded_history && state_->can_fold()) {
    outcome = state_->fold();
  }
  if (outcome) {
    state_->record_mark(true, true);
  }
  ::close(state_->log_descriptor);
  detail::release(state_->folder, state_->document.actor(), state_->lock, false);
  state_->closed = true;
  return outcome;
}

std::expected<Workspace, std::string> open_workspace(const std::filesystem::path& folder,
                                                     const WorkspaceOptions& options) {
  if (auto created = detail::create_private_folder(folder); !created) {
    return std::unexpected(created.error());
  }
  std::optional<detail::Installation> installation;
  std::optional<StoreDamage> no_installation;
  if (!options.installation.empty()) {
    auto opened = detail::Installation::open(options.installation);
    if (opened) {
      installation = std::move(*opened);
    } else {
      // Not a reason to refuse the workspace: without it this client writes as a new actor.
      no_installation = StoreDamage{options.installation, 0,
                                    opened.error() + "; this client writes under a new writer id"};
    }
  }
  // Without an installation this process is an installation of its own.
  const std::string installation_id =
      installation ? installation->id() : ActorId::random().to_hex();

  // Go on as an actor this installation wrote here, when its lock is free; else a new one.
  std::optional<detail::WriterMark> resumed_mark;
  ActorId actor;
  detail::Lock lock;
  if (installation) {
    for (const detail::WriterMark& candidate : installation->marks_for(folder)) {
      lock = detail::try_lock(folder, candidate.actor, installation_id);
      if (lock.descriptor >= 0) {
        actor = candidate.actor;
        resumed_mark = candidate;
        break;
      }
    }
  }
  while (lock.descriptor < 0) {
    actor = ActorId::random();
    lock = detail::try_lock(folder, actor, installation_id);
    if (lock.descriptor < 0 && errno != EWOULDBLOCK) {
      return std::unexpected(detail::errno_text("cannot lock in " + folder.string()));
    }
  }

  auto state = std::make_unique<Workspace::State>(folder, actor);
  state->lock = lock;
  state->installation = std::move(installation);
  state->installation_id = installation_id;
  if (no_installation) {
    state->damage.push_back(std::move(*no_installation));
  }
  auto fail = [&](std::string why) -> std::expected<Workspace, std::string> {
    if (state->log_descriptor >= 0) {
      ::close(state->log_descriptor);
    }
    detail::release(folder, state->document.actor(), state->lock, true);
    state->closed = true;
    return std::unexpected(std::move(why));
  };

  // The own files first: other snapshots then give only what they lack, which spares
  // reading their histories when they hold nothing new.
  detail::OwnFiles own;
  if (resumed_mark) {
    auto loaded = detail::load_own_files(folder, state->document, state->damage);
    if (!loaded) {
      return fail(loaded.error());
    }
    own = *loaded;
    state->generation = own.generation;
    state->folded_history = own.snapshot_history;
  }

  auto reading = state->remote.read_new(state->document, UINT64_MAX);
  if (!reading) {
    return fail(reading.error());
  }
  for (StoreDamage& stop : reading->stops) {
    // The last record of a log whose writer is running may be half written: it is read
    // later, not damage.
    const auto name = detail::parse_file_name(stop.file.filename().string());
    if (name && name->suffix == ".log" && detail::writer_running(folder, name->actor)) {
      continue;
    }
    state->report(stop.file, stop.offset, std::move(stop.reason));
  }
  state->take_problems(*reading);
  if (auto applied = state->document.apply_changes(reading->changes); !applied) {
    state->report(
        folder, 0,
        "a stored change was refused (" + applied.error() + "); the changes before it were kept");
  }

  // Go on as the actor only when its own files hold exactly what it wrote, nobody holds more
  // of it, and no change waits for one that might be its.
  Document& document = state->document;
  const bool resume = resumed_mark && own.damaged.empty() &&
                      detail::may_resume(*resumed_mark, own.counter, own.generation,
                                         state->installation->boot()) &&
                      document.last_counter(actor) == own.counter &&
                      document.waiting_changes() == 0;
  if (resume) {
    if (auto marked = state->installation->mark(actor, folder, own.counter, own.generation);
        marked) {
      state->mark = std::move(*marked);
    }
    state->snapshot = own.snapshot;
    if (auto log = state->resume_log(own.log_size, own.log_checksum); !log) {
      return fail(log.error());
    }
    state->logged = document.history_size();
    if (auto checked = state->check_generations(reading->own_files); !checked) {
      return fail(checked.error());
    }
    // Files named before generations were: the next fold writes them under names that carry one.
    if (state->generation == 0) {
      if (auto folded = state->fold(); !folded) {
        return fail(folded.error());
      }
    }
    return Workspace(std::move(state));
  }
  // A folder emptied on purpose (its files all gone) is no problem worth showing.
  if (resumed_mark && own.found &&
      (own.counter != resumed_mark->counter || own.generation != resumed_mark->generation)) {
    state->report(state->file(".log"), 0,
                  "this client's files went back (they hold its changes up to " +
                      std::to_string(own.counter) + " of " + std::to_string(resumed_mark->counter) +
                      ", in files of generation " + std::to_string(own.generation) + " of " +
                      std::to_string(resumed_mark->generation) +
                      "); everything it holds is written again under a new writer id");
  }
  if (resumed_mark) {
    state->installation->retire(resumed_mark->actor);
    if (document.waiting_changes() == 0) {
      // Everything the damaged files held that could be read is in the document and goes to
      // the new actor's files: keep them aside for a person to look at. With changes waiting,
      // they stay where readers find the records after the damage.
      for (const auto& damaged : own.damaged) {
        std::error_code error;
        std::filesystem::rename(damaged, damaged.string() + ".damaged", error);
      }
    }
    if (auto taken = state->take_new_actor(); !taken) {
      return fail(taken.error());
    }
    state->logged = document.history_size();
    return Workspace(std::move(state));
  }
  state->generation = 1;
  if (state->installation) {
    if (auto marked = state->installation->mark(actor, folder, 0, state->generation); marked) {
      state->mark = std::move(*marked);
    }
  }
  if (auto log = state->resume_log(0, 0); !log) {
    return fail(log.error());
  }
  state->logged = document.history_size();
  return Workspace(std::move(state));
}

}  // namespace crdt
