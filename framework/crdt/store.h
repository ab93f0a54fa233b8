// Durable local storage of a document in a workspace folder.
//
// Layout: `<actor>.<generation>.log` holds the changes one writer made since its last fold,
// as framed records (length, checksum, change bytes) behind a header naming the generation,
// appended as they are committed; `<actor>.<generation>.snapshot` is that writer's folding of
// the whole document; `<actor>.lock` is held (flock) by the process writing as that actor.
// Every fold writes the files of the next generation and removes the earlier ones: no file is
// rewritten under its name. Opening merges every snapshot and every log in the folder, so
// processes on one folder each write only their own files. A process goes on as an actor its
// installation wrote only when that actor's files prove they hold all it wrote (see
// detail/store_installation.h); otherwise, or when its lock is taken, it writes as a new
// actor. Damaged records are passed over and reported, never misread; older copies are told
// by their generation and reported; a client never renames or deletes another writer's files.
//
// Live sharing: `poll_remote` reads what the other actors appended or folded since the last
// call (from the offset last read, never the whole file again) and merges it. Folding writes
// the snapshot (atomically, by rename) before the new log, and removes the old files last; a
// reader still holding the old log reads it to its end, and a reader opening the folder later
// finds every folded record in the snapshot. No record is lost between.
//
// Failures to write (folder removed, no space, no permission) leave the document intact in
// memory; every later `flush_if_due` tries again, and once the folder can be written the
// whole document is folded into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/crdt/document.h"

namespace crdt {

// A problem found in the folder: the file, the byte offset it concerns, and what happened and
// what was kept.
struct StoreDamage {
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::string reason;
};

struct WorkspaceOptions {
  // This installation's own folder, outside every workspace folder (see
  // detail/store_installation.h): it names the installation in lock files and remembers what
  // each of its writers wrote, so a writer goes on as its actor only when its files prove
  // they hold all of it. Without one every opening writes as a new actor.
  std::filesystem::path installation;
};

class Workspace {
 public:
  using Clock = std::chrono::steady_clock;
  // How long written changes may stay unsynced.
  static constexpr std::chrono::milliseconds sync_delay{500};
  // How long after a failed write the next attempt is due.
  static constexpr std::chrono::milliseconds retry_delay{1000};
  // How often a fold whose files are being written is looked at (see flush_if_due).
  static constexpr std::chrono::milliseconds fold_check_delay{10};

  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;
  // Closes (see `close`); errors are dropped.
  ~Workspace();

  // The document; edits reach the disk through `flush_if_due` and `close`.
  Document& document();
  // The folder this workspace lives in.
  const std::filesystem::path& folder() const;
  // Every problem found since opening, oldest first (empty while every file read cleanly):
  // damage passed over, files that went back, files ignored, changes refused, this writer
  // taking a new actor because its own files no longer hold what it wrote.
  const std::vector<StoreDamage>& damage() const;

  // Commits, appends every new change of the document to the log, and syncs the log when
  // its oldest unsynced record is `sync_delay` old; folds a snapshot now and then. A fold
  // saves the document here, and a thread of its own writes and syncs its files: this and
  // every later call go on at once, appending to the old log, and the first call after the
  // files are written moves to them (`next_flush_due` asks for that call).
  // `poll_remote` and `close` do the same; `close` waits for the files.
  std::expected<void, std::string> flush_if_due(Clock::time_point now);
  // When `flush_if_due` next has to run to keep the sync promise, or to retry a write that
  // failed (`retry_delay` after the failure); none when all is synced.
  std::optional<Clock::time_point> next_flush_due() const;

  // Log bytes one `poll_remote` reads at most (about 5,000 keystrokes), so that a long
  // backlog is merged in slices between frames instead of in one long stop.
  static constexpr std::uint64_t merge_slice_bytes = 256 * 1024;

  // What one `poll_remote` merged.
  struct RemoteChanges {
    std::size_t applied = 0;    // changes of other actors new to the document
    bool more_waiting = false;  // the slice ended first: call again soon
  };
  // Checks this writer's own files (rewriting what is missing, taking a new actor when they
  // changed under it), appends the local changes, then reads and merges what other actors
  // wrote to the folder since the last call (up to `merge_slice_bytes` of log records). A
  // torn last record is left for a later call. Fails when the folder cannot be read; what
  // was merged before stays.
  std::expected<RemoteChanges, std::string> poll_remote();
  // Writes and syncs everything, folds a snapshot, releases the lock. Idempotent.
  std::expected<void, std::string> close();

 private:
  friend std::expected<Workspace, std::string> open_workspace(const std::filesystem::path&,
                                                              const WorkspaceOptions&);
  struct State;
  explicit Workspace(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Opens (creating when missing, private to the user) the workspace folder and loads its
// document.
std::expected<Workspace, std::string> open_workspace(const std::filesystem::path& folder,
                                                     const WorkspaceOptions& options = {});

}  // namespace crdt
