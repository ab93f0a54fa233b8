// What a writer finds of its own files when it opens a workspace folder: the snapshot and log
// of its newest generation (what it may go on from, see detail/store_installation.h), and
// whatever files of earlier generations hold besides.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/crdt/detail/store_lock.h"
#include "framework/crdt/document.h"
#include "framework/crdt/store.h"

namespace crdt::detail {

// Logs and snapshots with their generations.
using GenerationFiles = std::vector<std::pair<std::filesystem::path, std::uint64_t>>;

// `actor`'s logs and snapshots in `folder`.
GenerationFiles files_of(const std::filesystem::path& folder, const ActorId& actor);

struct OwnFiles {
  // The writer's greatest op counter in its newest files (whether or not their changes could
  // be applied yet).
  std::uint64_t counter = 0;
  std::uint64_t generation = 0;  // of its newest files
  // A snapshot that does not load, or a log with records passed over.
  std::vector<std::filesystem::path> damaged;
  std::uint64_t log_size = 0;      // bytes of whole records (and header); the rest is cut off
  std::uint32_t log_checksum = 0;  // the content checksum of those bytes
  std::optional<FileMark> snapshot;
  std::size_t snapshot_history = 0;  // the changes the newest snapshot holds
  std::vector<std::uint8_t> snapshot_bytes;  // the newest snapshot, when it loaded
  std::vector<ChangeBytes> changes;          // every change read besides, in the order applied
  bool found = false;                // any of them exists
};

// Loads the files of `document`'s actor in `folder` into `document`: its newest snapshot (which
// replaces the document) and log, then those of earlier generations. Damage found is added to
// `problems`. Fails when the newest log cannot be read.
std::expected<OwnFiles, std::string> load_own_files(const std::filesystem::path& folder,
                                                    Document& document,
                                                    std::vector<StoreDamage>& problems);

}  // namespace crdt::detail
