// The files of writer ids this installation retired. A writer that takes a new actor writes
// everything it holds under the new one, so once its own snapshot of the new actor is written
// and synced, the retired actor's files hold nothing the folder lacks: they are removed, but
// only when that is proven change by change (a retired id's files may have been written to by
// someone else, or be damaged), and only for ids this installation itself retired (known from
// its installation folder, see detail/store_installation.h), never another installation's.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "framework/crdt/document.h"
#include "framework/crdt/types.h"

namespace crdt::detail {

// Removes the logs and snapshots in `folder` of each of `retired` when nobody writes as it
// and every change they hold is one `folded` holds: the document as the remover's own
// snapshot, just written and synced, holds it. A file that cannot be read whole (damage, a
// torn record) or holds a change not held keeps every file of its actor. Answers the actors
// none of whose files are left.
std::vector<ActorId> remove_retired_files(const std::filesystem::path& folder,
                                          std::span<const ActorId> retired, Document& folded);

}  // namespace crdt::detail
