// The files one fold of a writer writes: the snapshot of the next generation, then an empty
// log of that generation, each through a temporary file renamed into place and synced. Plain
// file work on bytes already saved, so a writer runs it on a thread of its own and the
// thread that owns the document goes on meanwhile (see Workspace in store.h).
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

struct FoldFiles {
  std::optional<FileMark> snapshot;  // the snapshot as written
  int log = -1;                       // the new log, open for appending
  std::vector<std::uint8_t> header;  // the new log's content so far
};

// Writes `actor`'s snapshot of `generation` (the bytes `saved`) and then its empty log of that
// generation in `folder`, syncing the folder after each. A failure leaves no file of that
// generation behind (the next fold writes it again).
std::expected<FoldFiles, std::string> write_fold_files(const std::filesystem::path& folder,
                                                       const ActorId& actor,
                                                       std::uint64_t generation,
                                                       const std::vector<std::uint8_t>& saved,
                                                       mode_t mode);

}  // namespace crdt::detail
