// The saved form of a whole document.
//
// Layout: magic "WXDOC", format version 1, the body's size, the body compressed with zlib
// (whose checksum catches damage). The body holds the actor table, the change history as
// columns (one per field, run-length encoded, deltas where neighbours are alike, so a long
// burst of typing by one actor costs almost nothing beyond its characters) and the heads.
// Loading rebuilds every change, recomputes its hash, applies it, and checks the heads.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/crdt/detail/state.h"

namespace crdt::detail {

std::vector<std::uint8_t> save_state(DocumentState& state);
std::expected<std::unique_ptr<DocumentState>, std::string> load_state(
    std::span<const std::uint8_t> bytes, const ActorId& actor);

}  // namespace crdt::detail
