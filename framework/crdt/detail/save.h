// The saved form of a whole document.
//
// Layout (version 7): magic "WXDOC", 7, the number of changes the history holds after those
// the state holds the effect of, the current state (`current_state.h`) as a checked section
// (`save_section.h`) preceded by its length, then the history (`saved_history.h`): a base,
// which is a whole history document, and the tails of changes saved after it. A history
// document: magic, its version, a checked section whose body holds the actor table, the change
// history as columns (one per field, run-length encoded or plain varints, deltas where
// neighbours are alike) and the heads. Its version is 7 for the runs form with the inserted text
// in a checked section of its own, in document order (`saved_history.h`), which the state's text
// is read from; 6 for the runs form with the text as a column (`save_format.h`: the op columns
// hold rows of ops that continue one another, so a long burst of typing by one actor costs
// little beyond its characters), 2 for an op per column entry, 1 for version 2 without the
// change versions and the CRC-32; a base of an earlier document is written back as it was.
// Version 6 is version 7 with the state holding all the visible text; version 5 is version 6
// with the state's runs stored run by run; version 4 is version 5 without the count (its state
// holds every change); version 3 is version 4 with the history as the CRC-32 of a base and the
// base, no tails.
//
// Loading versions 3 to 7 reads the state (and the base's text, not its columns), checks the
// history's CRC-32s and applies the changes after the state's, but leaves the rest of the
// history to be read when a change is needed (`DocumentState::load_history`); saving again
// writes the saved history back as it was, with the changes made since as a new tail, and the
// saved state as it was (of version 7) until the changes after it grow past a bound
// (`saved_history.h`). Loading versions 1 and 2, and reading a deferred history, rebuild every
// change, recompute its hash, check it as a change from a peer (applying it when loading), and
// compare the heads.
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
// Makes the document's saved history hold its changes up to history position `end` (a base
// when it holds none, else a tail). Pre: the changes it lacks are at hand.
void extend_saved_history(DocumentState& state, std::uint32_t end);
// The parts of a base: its version, its columns' body and, from version 7 on, its inserted text
// (before, the text is a column of the body). An error when damaged.
struct BaseParts {
  std::uint8_t version = 0;
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> text;
};
std::expected<BaseParts, std::string> read_base(std::span<const std::uint8_t> base);
// The inserted text of a base of version 7, inflated without its columns; an error when the
// base is of another version or damaged.
std::expected<std::vector<std::uint8_t>, std::string> read_base_text(
    std::span<const std::uint8_t> base);

// The records of the first `count` changes of a saved history without applying them, in a
// state whose actor table starts as `actors` (so actor numbers agree with them); a base's text
// in document order is found through `text_layout` (`base_text_layout`, sorted by
// `base_text_less`).
std::expected<std::unique_ptr<DocumentState>, std::string> load_history_records(
    const SavedHistory& history, std::uint32_t count, const ActorTable& actors,
    const ActorId& self, std::span<const BaseTextSpan> text_layout);

}  // namespace crdt::detail
