/*
 * Rebuilds a writer's own state when it opens a folder. `load_own_files` finds the actor's logs
 * and snapshots with `files_of` and takes the greatest generation. It loads that generation's
 * snapshot into `document` and applies its log, noting where the log's whole records end and their
 * checksum. It then reads older generations through `changes_in`. Damage goes to `problems`; only
 * an unreadable newest log fails the load.
 */
#include "framework/crdt/detail/store_own_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/detail/named_root.h"
#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_reader.h"

namespace crdt::detail {
namespace {

// The changes a log holds, or those a snapshot holds that `document` lacks (none when it
// cannot be read: reading an older file only adds to what the newest ones hold).
std::vector<ChangeBytes> changes_in(const std::filesystem::path& path, Document& document) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return {};
  }
  auto bytes = read_from(descriptor, 0);
  ::close(descriptor);
  if (!bytes) {
    return {};
  }
  // A log yields all its valid records; one with an incomplete header yields nothing yet.
  if (path.extension() == ".log") {
    const LogHeader header = read_log_header(*bytes);
    return header.kind == LogHeaderKind::Incomplete
               ? std::vector<ChangeBytes>{}
               : read_frames(std::span(*bytes).subspan(header.records_start())).changes;
  }
  // A snapshot is loaded on its own, and only the changes past `document`'s heads are taken from
  // it.
  auto loaded = Document::load(*bytes);
  return loaded ? loaded->changes_since(document.heads()) : std::vector<ChangeBytes>{};
}

// The greatest op counter of the changes in `records` (an actor's log: its own changes, in
// order, and the creations of the named roots it first used), read from the changes
// themselves: applying them may have to wait for changes of others that this writer's own
// files do not hold.
std::uint64_t last_counter_in(const std::vector<ChangeBytes>& records) {
  // Walks newest record first. The first decodable, non-empty change whose author is not a named
  // root ends the search. Example: start 41 with width 3 gives 43. If no record qualifies, the
  // result is 0.
  ActorTable actors;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    auto change = decode_change(*record, actors);
    if (change && change->width() > 0 && !named_root_kind(actors.at(change->author))) {
      return change->start + change->width() - 1;
    }
  }
  return 0;
}

}  // namespace

GenerationFiles files_of(const std::filesystem::path& folder, const ActorId& actor) {
  GenerationFiles found;
  std::error_code error;
  // A folder that cannot be listed yields no files rather than an error; names without a
  // generation count as generation 0.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = parse_file_name(entry.path().filename().string());
    if (name && name->actor == actor && (name->suffix == ".log" || name->suffix == ".snapshot")) {
      found.emplace_back(entry.path(), name->generation);
    }
  }
  return found;
}

std::expected<OwnFiles, std::string> load_own_files(const std::filesystem::path& folder,
                                                    Document& document,
                                                    std::vector<StoreDamage>& problems) {
  OwnFiles own;
  const ActorId actor = document.actor();
  const GenerationFiles files = files_of(folder, actor);
  for (const auto& [path, file_generation] : files) {
    // With no files the generation stays 0, which names the files that carry no generation digits.
    own.generation = std::max(own.generation, file_generation);
  }
  const auto snapshot_path = folder / file_name(actor, own.generation, ".snapshot");
  const auto log_path = folder / file_name(actor, own.generation, ".log");
  const int snapshot = ::open(snapshot_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  own.found = !files.empty();
  if (snapshot >= 0) {
    auto bytes = read_from(snapshot, 0);
    own.snapshot = mark_of(snapshot);
    ::close(snapshot);
    // A read failure is turned into a load failure, so both are reported as damage in the same
    // way.
    auto loaded = bytes ? Document::load(*bytes, actor)
                        : std::expected<Document, std::string>(std::unexpected(bytes.error()));
    if (loaded) {
      document = std::move(*loaded);
      own.snapshot_history = document.history_size();
      own.snapshot_bytes = std::move(*bytes);
    } else {
      own.damaged.push_back(snapshot_path);
      problems.push_back({snapshot_path, 0,
             "this client's snapshot does not load (" + loaded.error() +
                 "); the logs and other snapshots were read instead"});
    }
  }
  const int log = ::open(log_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (log >= 0) {
    auto bytes = read_from(log, 0);
    ::close(log);
    if (!bytes) {
      // Unlike a snapshot that does not load, an unreadable newest log fails the whole load.
      return std::unexpected("cannot read " + log_path.string() + ": " + bytes.error());
    }
    const LogHeader header = read_log_header(*bytes);
    if (header.kind != LogHeaderKind::Incomplete) {
      Frames frames = read_frames(
          std::span<const std::uint8_t>(*bytes).subspan(header.records_start()));
      // A torn tail past `consumed` lies beyond `log_size`, and the checksum covers exactly the
      // bytes up to it, header included.
      own.log_size = header.records_start() + frames.consumed;
      own.log_checksum = content_checksum(std::span(*bytes).first(own.log_size));
      for (const SkippedBytes& skipped : frames.skipped) {
        problems.push_back({log_path, header.records_start() + skipped.offset,
               "damaged record passed over (" + skipped.reason +
                   "); the records after it were read"});
      }
      if (!frames.skipped.empty()) {
        own.damaged.push_back(log_path);
      }
      if (frames.stop) {
        problems.push_back({log_path, own.log_size, *frames.stop + "; cut off"});
      }
      // The counter is taken from the records before applying them, because applying may leave
      // some changes waiting.
      own.counter = last_counter_in(frames.changes);
      (void)document.apply_changes(frames.changes);
      own.changes = std::move(frames.changes);
    }
  }
  // Changes held in the snapshot may raise the counter above what the log shows.
  own.counter = std::max(own.counter, document.last_counter(actor));
  // Older generations come last. A snapshot among them adds only what the document lacks, while a
  // log adds all its records; both are appended to `changes`.
  for (const auto& [path, file_generation] : files) {
    if (file_generation != own.generation) {
      auto changes = changes_in(path, document);
      (void)document.apply_changes(changes);
      std::move(changes.begin(), changes.end(), std::back_inserter(own.changes));
    }
  }
  return own;
}

}  // namespace crdt::detail
