// The files one fold of a writer writes: the snapshot of the next generation, then an empty
// log of that generation, each through a temporary file renamed into place and synced. The
// snapshot is saved from a document of the fold's own, rebuilt from the writer's last
// snapshot and the changes that joined its document since, so a writer runs the whole fold
// on a thread of its own and the thread that owns the document goes on meanwhile (see
// Workspace in store.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/crdt/detail/store_lock.h"
#include "framework/crdt/types.h"

namespace crdt::detail {

// What a fold saves: the document a writer held when the fold began.
struct FoldSource {
  // Its saved bytes themselves when `rebuild` is false; else the saved bytes of an earlier
  // state of it (none: an empty document) ...
  std::vector<std::uint8_t> saved;
  bool rebuild = true;
  // ... and every change that joined it since, in the order they joined (copies, and changes
  // the earlier state holds, are let pass) ...
  std::vector<ChangeBytes> changes;
  // ... which end at these heads.
  std::vector<ChangeHash> heads;
};

struct FoldFiles {
  std::optional<FileMark> snapshot;  // the snapshot as written
  int log = -1;                       // the new log, open for appending
  std::vector<std::uint8_t> header;  // the new log's content so far
  std::vector<std::uint8_t> saved;   // the snapshot's bytes
};

// The saved bytes of the document `source` describes; an error when the changes given do not
// lead to its heads (the document held a change that was not given).
std::expected<std::vector<std::uint8_t>, std::string> fold_snapshot(FoldSource source);

// Saves `source` and writes it as `actor`'s snapshot of `generation`, as `write_fold_files`.
std::expected<FoldFiles, std::string> write_fold(const std::filesystem::path& folder,
                                                 const ActorId& actor, std::uint64_t generation,
                                                 FoldSource source, mode_t mode);

// Writes `actor`'s snapshot of `generation` (the bytes `saved`) and then its empty log of that
// generation in `folder`, syncing the folder after each. A failure leaves no file of that
// generation behind (the next fold writes it again).
std::expected<FoldFiles, std::string> write_fold_files(const std::filesystem::path& folder,
                                                       const ActorId& actor,
                                                       std::uint64_t generation,
                                                       const std::vector<std::uint8_t>& saved,
                                                       mode_t mode);

}  // namespace crdt::detail
