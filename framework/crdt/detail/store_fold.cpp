/*
 * Produces and writes the files of one fold. fold_snapshot either passes the saved bytes through
 * or reloads them into a Document of its own, applies the given changes and checks that the heads
 * match. write_fold runs fold_snapshot and then write_fold_files, which writes the snapshot,
 * records its mark, syncs the folder, and only then writes the new log holding just its header.
 */
#include "framework/crdt/detail/store_fold.h"

#include <unistd.h>

#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_reader.h"
#include "framework/crdt/document.h"

namespace crdt::detail {

std::expected<std::vector<std::uint8_t>, std::string> fold_snapshot(FoldSource source) {
  // With `rebuild` false the bytes already are the document's save, so nothing is loaded or
  // checked.
  if (!source.rebuild) {
    return std::move(source.saved);
  }
  // An empty `saved` means there was no earlier snapshot: the changes are applied to a fresh
  // Document.
  auto document = source.saved.empty() ? Document() : Document::load(source.saved);
  if (!document) {
    return std::unexpected("the last snapshot does not load again (" + document.error() + ")");
  }
  // Refused changes were refused by the writer's document too: the heads tell.
  (void)document->apply_changes(source.changes);
  // Equal heads show that the rebuilt document reached the writer's state, so its save can stand
  // for it.
  if (document->heads() != source.heads) {
    return std::unexpected("the snapshot rebuilt for a fold lacks changes the document holds");
  }
  return document->save();
}

std::expected<FoldFiles, std::string> write_fold(const std::filesystem::path& folder,
                                                 const ActorId& actor, std::uint64_t generation,
                                                 FoldSource source, mode_t mode) {
  auto saved = fold_snapshot(std::move(source));
  if (!saved) {
    return std::unexpected(saved.error());
  }
  // `saved` is passed by reference and moved into the result only after the files are written; on
  // failure it is dropped.
  auto files = write_fold_files(folder, actor, generation, *saved, mode);
  if (files) {
    files->saved = std::move(*saved);
  }
  return files;
}

std::expected<FoldFiles, std::string> write_fold_files(const std::filesystem::path& folder,
                                                       const ActorId& actor,
                                                       std::uint64_t generation,
                                                       const std::vector<std::uint8_t>& saved,
                                                       mode_t mode) {
  const auto snapshot_path = folder / file_name(actor, generation, ".snapshot");
  auto written = replace_file(snapshot_path, saved, mode);
  if (!written) {
    return std::unexpected(written.error());
  }
  FoldFiles files;
  // The mark is taken from the still-open descriptor, so it describes the file just written.
  files.snapshot = mark_of(*written);
  ::close(*written);
  // This sync comes before the log is created, so the snapshot's name is flushed before a log of
  // its generation exists.
  sync_folder(folder);
  files.header = log_header(generation);
  auto log = replace_file(folder / file_name(actor, generation, ".log"), files.header, mode);
  if (!log) {
    ::unlink(snapshot_path.c_str());
    return std::unexpected(log.error());
  }
  sync_folder(folder);
  // The log descriptor stays open and goes to the caller, who appends to it after `header`.
  files.log = *log;
  return files;
}

}  // namespace crdt::detail
