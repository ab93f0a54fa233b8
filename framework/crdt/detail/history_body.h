// Reading the body of a history document (`save.h`): split the columns, rebuild every change in
// history order, hash and apply (or only record) it with the same checks as a change from a
// peer, then compare the heads. Every count read from the input is bounded before it sizes
// anything.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "framework/crdt/detail/state.h"

namespace crdt::detail {

// A base's inserted text kept apart from its columns (version 7), in document order, and where
// each element's text lies in it (sorted by `base_text_less`).
struct BaseText {
  std::span<const std::uint8_t> text;
  std::span<const BaseTextSpan> layout;
};

// The changes of `body` (of history document `version`: 1, 2 or a runs form) taken into
// `state`, the inserted text read from `text` when the version keeps it apart: applied when
// `replay`, else only recorded (their effect is known already). Reads the first `limit` changes
// only, when there are more: their heads are then left to the caller to check. Inconsistent
// input is an error.
std::expected<std::unique_ptr<DocumentState>, std::string> read_history_body(
    std::span<const std::uint8_t> body, BaseText text, std::uint8_t version,
    std::unique_ptr<DocumentState> state, bool replay, std::uint64_t limit);

}  // namespace crdt::detail
