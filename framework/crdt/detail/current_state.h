// The current state of a document as a saved document (version 3 on) holds it next to its
// history, so that opening needs no replay.
//
// Body (integers LEB128; an id is its counter and its actor's number, 0 = the root's actor,
// n = the n-th saved actor): actor count and bytes; (version 7) each actor's greatest op
// counter among the changes of the history's base (0: none); the greatest op counter; the history
// size; the heads and each actor's latest change (each: history position, hash, author,
// greatest counter, change version), which is what new changes name; the objects in creation
// order (kind, id; the root first); then each object's content. A map: its keys, each with its
// values (id, value), winner first. A list or text: its greatest element counter, its run
// count and runs in order, field by field (version 6): every first counter — 2k-1 when it is
// the end of the k-th run before the previous one, else twice the zigzag distance from the
// previous run's end — then every actor, every length, every deletion mark (versions 3 to 5:
// run by run, the first counter as that zigzag distance); then the content of the visible runs
// in order (one value per list element; the UTF-8 of the text, from version 7 on only of the
// elements the base did not insert: the others are read on from the base's text, which holds
// every element it inserted in document order, deleted ones too). Values: 0 string, 1 int
// (zigzag), 2 uint, 3 false, 4 true, 5 object (its id). Deleted elements keep their ids, which
// later edits refer to, but not their content.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "framework/crdt/detail/state.h"

namespace crdt::detail {

std::vector<std::uint8_t> write_current_state(DocumentState& state);
// Fills `state` (fresh: root map only, nothing recorded) from `body`, leaving its history
// deferred in `history`, which holds `later` changes more than the state holds the effect of
// (its base count is set: the history's size less the tails'; from version 7 on, so are its
// actors' last counters in the base); `version`: of the saved document (3 to 7). Inconsistent
// input is an error.
std::expected<void, std::string> read_current_state(std::span<const std::uint8_t> body,
                                                    SavedHistory history, std::uint32_t later,
                                                    std::uint8_t version, DocumentState& state);

// Where the text of every element of the base of `history` lies in the base's text, in document
// order (`saved_history.h`).
std::vector<BaseTextSpan> base_text_layout(const DocumentState& state,
                                           const SavedHistory& history);

}  // namespace crdt::detail
