/*
 * Removes the files of retired actors once every change they hold is proven to be in a given
 * document. remove_retired_files takes the actors in order: one with no files left is answered at
 * once, and one whose writer still runs is passed over. For the others, all_held checks each file
 * against a sorted list of the document's change hashes, built once for the first actor that needs
 * it. A file is unlinked only if its identity mark still equals the one taken just before it was
 * checked, so a copy arriving meanwhile waits for a later call.
 */
#include "framework/crdt/detail/store_retired.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/detail/store_lock.h"
#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_own_files.h"

namespace crdt::detail {
namespace {

// Pre: held is sorted, as remove_retired_files sorts it before any check.
bool is_held(std::span<const ChangeHash> held, const ChangeHash& hash) {
  return std::binary_search(held.begin(), held.end(), hash);
}

// True when every change of the file at `path` is held; false when one is not, or the file
// cannot be read whole.
bool all_held(const std::filesystem::path& path, std::span<const ChangeHash> held) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  auto bytes = read_from(descriptor, 0);
  ::close(descriptor);
  if (!bytes) {
    return false;
  }
  if (path.extension() == ".log") {
    const LogHeader header = read_log_header(*bytes);
    // A log whose header is incomplete proves nothing, so it counts as held only when the file has
    // no bytes at all.
    if (header.kind == LogHeaderKind::Incomplete) {
      return bytes->empty();
    }
    // A torn last record (stop) or a damaged record passed over leaves changes unproven, so either
    // one makes the file not held.
    const Frames frames = read_frames(std::span(*bytes).subspan(header.records_start()));
    return !frames.stop && frames.skipped.empty() &&
           std::all_of(frames.changes.begin(), frames.changes.end(),
                       [&](const ChangeBytes& change) { return is_held(held, hash_bytes(change)); });
  }
  // The heads of a history are held only with everything they depend on.
  auto loaded = Document::load(*bytes);
  if (!loaded) {
    return false;
  }
  const std::vector<ChangeHash> heads = loaded->heads();
  return std::all_of(heads.begin(), heads.end(),
                     [&](const ChangeHash& head) { return is_held(held, head); });
}

}  // namespace

std::vector<ActorId> remove_retired_files(const std::filesystem::path& folder,
                                          std::span<const ActorId> retired, Document& folded) {
  std::vector<ActorId> gone;
  std::vector<ChangeHash> held;
  for (const ActorId& actor : retired) {
    const GenerationFiles files = files_of(folder, actor);
    if (files.empty()) {
      gone.push_back(actor);
      continue;
    }
    if (writer_running(folder, actor)) {
      continue;
    }
    // held is built only when an actor actually needs proving, so a call whose actors are all gone
    // or still written never hashes the history.
    if (held.empty()) {
      for (const ChangeBytes& change : folded.history_from(0)) {
        held.push_back(hash_bytes(change));
      }
      std::sort(held.begin(), held.end());
    }
    std::vector<std::optional<FileMark>> checked;
    // all_of stops at the first failure, so checked holds one mark per file visited; when
    // provable, every file was visited and checked lines up with files by index.
    const bool provable = std::all_of(files.begin(), files.end(), [&](const auto& file) {
      checked.push_back(mark_of(file.first));
      return checked.back() && all_held(file.first, held);
    });
    if (!provable) {
      continue;
    }
    bool removed_all = true;
    for (std::size_t index = 0; index < files.size(); ++index) {
      // A file replaced since it was read (a sync tool's copy) is looked at again next time.
      if (mark_of(files[index].first) == checked[index]) {
        ::unlink(files[index].first.c_str());
      } else {
        removed_all = false;
      }
    }
    // An actor with any file left is not answered, so its marks stay until a later call removes
    // the rest.
    if (removed_all) {
      gone.push_back(actor);
    }
  }
  return gone;
}

}  // namespace crdt::detail
