// Durable local storage of a document in a workspace folder.
//
// Layout: `<actor>.log` holds the changes of one writer as framed records (length, checksum,
// change bytes), appended as they are committed; `<actor>.snapshot` is that writer's last
// folding of the whole document; `<actor>.lock` is held (flock) by the process writing as that
// actor. Opening merges every snapshot and every log in the folder, so two processes on one
// folder each write only their own files; a process whose preferred actor is locked writes as
// a new actor. A damaged or torn log tail is skipped and reported, never misread.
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

// Damage found while opening: the file and the byte offset from which nothing was read.
struct StoreDamage {
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::string reason;
};

class Workspace {
 public:
  using Clock = std::chrono::steady_clock;
  // How long written changes may stay unsynced.
  static constexpr std::chrono::milliseconds sync_delay{500};

  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;
  // Closes (see `close`); errors are dropped.
  ~Workspace();

  // The document; edits reach the disk through `flush_if_due` and `close`.
  Document& document();
  // The folder this workspace lives in.
  const std::filesystem::path& folder() const;
  // Damage skipped while opening (empty when every file read cleanly).
  const std::vector<StoreDamage>& damage() const;

  // Commits, appends every new change of the document to the log, and syncs the log when
  // its oldest unsynced record is `sync_delay` old; folds a snapshot now and then.
  std::expected<void, std::string> flush_if_due(Clock::time_point now);
  // When `flush_if_due` next has to run to keep the sync promise; none when all is synced.
  std::optional<Clock::time_point> next_flush_due() const;
  // Writes and syncs everything, folds a snapshot, releases the lock. Idempotent.
  std::expected<void, std::string> close();

 private:
  friend std::expected<Workspace, std::string> open_workspace(const std::filesystem::path&);
  struct State;
  explicit Workspace(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Opens (creating when missing) the workspace folder and loads its document.
std::expected<Workspace, std::string> open_workspace(const std::filesystem::path& folder);

}  // namespace crdt
