// The state of an open workspace (see store.h) and what its writer does with its own files:
// appending and syncing its log, folding, checking its files before every write, taking a
// new actor. Private to store.cpp; a header of its own only to keep that file small.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/crdt/detail/store_fold.h"
#include "framework/crdt/detail/store_installation.h"
#include "framework/crdt/detail/store_lock.h"
#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_own_files.h"
#include "framework/crdt/detail/store_reader.h"
#include "framework/crdt/detail/store_retired.h"
#include "framework/crdt/store.h"

namespace crdt {
namespace detail {

// A snapshot is folded once this many records were appended since the last one.
inline constexpr std::size_t fold_after_records = 20000;
// The most bytes of changes kept for the next fold to rebuild its snapshot from.
inline constexpr std::size_t joined_limit = std::size_t{64} << 20;

}  // namespace detail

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
  // A fold whose files a thread of its own is writing: their generation, the history size
  // its snapshot holds, whether a fold was wanted before it (wanted again if it fails), and
  // the outcome.
  struct PendingFold {
    std::uint64_t generation = 0;
    std::size_t history = 0;
    bool wanted = false;
    std::future<std::expected<detail::FoldFiles, std::string>> files;
  };
  std::optional<PendingFold> pending_fold;
  // What the next fold saves from (see detail/store_fold.h): the saved bytes of this writer's
  // last snapshot, or of the one it opened from (none: its document began empty), and the
  // changes that joined its document since. After a failed fold they are incomplete, and the
  // next fold saves the document itself.
  std::vector<std::uint8_t> fold_base;
  std::vector<ChangeBytes> joined;
  std::size_t joined_bytes = 0;
  bool fold_base_lost = false;
  // A fold's files are in place but its log does not hold yet what was written after its
  // snapshot was saved (appending failed): the files of earlier generations, which do, stay
  // until it does.
  bool earlier_generations_kept = false;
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
    joined_all(std::move(fresh));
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
    if (auto earlier = finish_fold(true); !earlier) {
      return earlier;
    }
    start_fold();
    return finish_fold(true);
  }

  // Has a thread of its own save the document as it is now and write the files of the next
  // generation; `finish_fold` takes them up. Nothing when a fold is in flight already. The
  // document itself is saved here only after a failed fold: otherwise the thread rebuilds it
  // from the last snapshot and the changes since, which this thread hands over as they are.
  void start_fold() {
    if (pending_fold) {
      return;
    }
    detail::FoldSource source;
    if (fold_base_lost) {
      source.saved = document.save();
      source.rebuild = false;
    } else {
      source.saved = std::move(fold_base);
      source.changes = std::move(joined);
      // Committed, not appended yet: they join the log after the fold began.
      for (ChangeBytes& change : document.history_from(logged)) {
        source.changes.push_back(std::move(change));
      }
      source.heads = document.heads();
    }
    fold_base.clear();
    joined.clear();
    joined_bytes = 0;
    const std::uint64_t next = generation + 1;
    // Whatever read from now on went back is not in this snapshot: it asks for another fold.
    const bool wanted = std::exchange(fold_wanted, false);
    pending_fold.emplace(PendingFold{
        next, document.history_size(), wanted,
        std::async(std::launch::async,
                   [folder = folder, actor = document.actor(), next, source = std::move(source),
                    mode = detail::file_mode(folder)]() mutable {
                     return detail::write_fold(folder, actor, next, std::move(source), mode);
                   })});
  }

  // Takes up the fold in flight once its files are written (waiting for them when `wait`):
  // goes on in its new log, appends to it what was committed since its snapshot was saved,
  // syncs it, and only then removes the files of the generations before, so that no change
  // is ever in none of this writer's files.
  std::expected<void, std::string> finish_fold(bool wait) {
    if (!pending_fold ||
        (!wait && pending_fold->files.wait_for(std::chrono::seconds(0)) != std::future_status::ready)) {
      return {};
    }
    auto written = pending_fold->files.get();
    const std::uint64_t next = pending_fold->generation;
    const std::size_t saved_history = pending_fold->history;
    const bool wanted = pending_fold->wanted;
    pending_fold.reset();
    if (!written) {
      fold_wanted = fold_wanted || wanted;
      fold_base_lost = true;
      return std::unexpected(written.error());
    }
    fold_base = std::move(written->saved);
    fold_base_lost = false;
    if (log_descriptor >= 0) {
      ::close(log_descriptor);
    }
    generation = next;
    snapshot = written->snapshot;
    log_descriptor = written->log;
    log_size = written->header.size();
    log_checksum = detail::content_checksum(written->header);
    log_mark = detail::mark_of(log_descriptor);
    logged = saved_history;
    records_since_snapshot = 0;
    folded_history = saved_history;
    unsynced_since.reset();
    earlier_generations_kept = true;
    return leave_earlier_generations();
  }

  // Once the log holds everything written after its snapshot was saved, synced, the files of
  // earlier generations go.
  std::expected<void, std::string> leave_earlier_generations() {
    const std::size_t before = logged;
    if (auto appended = append_new_changes(); !appended) {
      return appended;
    }
    if (logged != before || unsynced_since) {
      if (auto synced = sync(); !synced) {
        return synced;
      }
    }
    record_mark();
    for (const auto& [path, file_generation] : detail::files_of(folder, document.actor())) {
      if (file_generation < generation) {
        ::unlink(path.c_str());
      }
    }
    earlier_generations_kept = false;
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
    // A fold in flight is of the old actor: its files are taken up (and removed with the
    // old actor's other files) before the actor changes.
    (void)finish_fold(true);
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
    earlier_generations_kept = false;
    return fold();
  }

  // Runs before every write: rewrites this writer's files when they went missing, and takes
  // a new actor when they changed under it.
  std::expected<void, std::string> keep_own_files() {
    if (auto finished = finish_fold(false); !finished) {
      return finished;
    }
    if (earlier_generations_kept) {
      if (auto left = leave_earlier_generations(); !left) {
        return left;
      }
    }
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
    // Without its log, what it held is in memory only: the fold is waited for.
    if (!log) {
      return fold();
    }
    const auto snapshot_now = detail::mark_of(file(".snapshot"));
    if ((snapshot && snapshot_now != snapshot) || fold_wanted) {
      // Written meanwhile; appending goes on in the log until it lands, then in the fold's.
      start_fold();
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
      const bool being_folded = pending_fold && file_generation == pending_fold->generation;
      if (file_generation > generation && !being_folded) {
        report(path, 0,
               "a file of this client's writer id appeared that it did not write (generation " +
                   std::to_string(file_generation) + " after its " + std::to_string(generation) +
                   "); everything is written again under a new writer id");
        return take_new_actor();
      }
    }
    for (const auto& [path, file_generation] : own_files) {
      if (file_generation < generation && !earlier_generations_kept) {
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
    if (records_since_snapshot >= detail::fold_after_records && can_fold()) {
      // Its files are written meanwhile; a later write or poll takes them up.
      start_fold();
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

  // Changes written or read: whichever joined the document join the next fold's too. Past
  // `joined_limit` bytes they are let go, and the next fold saves the document itself.
  void joined_all(std::vector<ChangeBytes> changes) {
    for (ChangeBytes& change : changes) {
      joined_bytes += change.size();
      joined.push_back(std::move(change));
    }
    if (joined_bytes > detail::joined_limit) {
      joined = {};
      joined_bytes = 0;
      fold_base_lost = true;
    }
  }

  // Records what a reading found wrong.
  void take_problems(detail::RemoteFiles::Reading& reading) {
    for (StoreDamage& problem : reading.problems) {
      damage.push_back(std::move(problem));
    }
    fold_wanted = fold_wanted || reading.fold_wanted;
  }
};

}  // namespace crdt
