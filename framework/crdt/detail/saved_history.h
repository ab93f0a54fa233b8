// A history in its saved form, as a saved document stores it after the current state and as
// a document keeps it in memory until its changes are needed.
//
// Stored bytes (integers LEB128): the base's length and CRC-32 (4 bytes, little-endian), the
// base (a whole history document, `save.h`: the first changes as columns); then the tails to
// the end: each its length, the CRC-32 of the rest, its change count and a checked section
// whose body holds each change as its length and its canonical encoding. A save appends the
// changes made since the last one as a tail (merged with the tails before it that are no
// larger, so a history holds a few tails however often it is saved) and re-encodes the whole
// history as a new base only once the tails outgrow the base: saving costs what is new, plus
// a rewrite whose cost is repaid by the changes that caused it.
//
// A base of version 7 is magic, version, the length of its columns' checked section, that
// section (the columns, the inserted text's column left empty) and a checked section of the
// inserted text in document order: every text object's elements the base inserted (deleted ones
// too), object by object in creation order. Elements never move, so the document shows that
// order whatever came after the base: the saved state's text is read from it without a copy,
// and opening inflates the text without the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framework/crdt/detail/op_id.h"
#include "framework/crdt/detail/utf8.h"

namespace crdt::detail {

// Where the text of elements ids counter..counter+length-1 of `actor` lies in a base's text:
// from code point `offset` on.
struct BaseTextSpan {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  std::uint32_t length = 0;
  std::uint64_t offset = 0;
};

// By actor, then counter.
inline bool base_text_less(const BaseTextSpan& left, const BaseTextSpan& right) {
  return left.actor != right.actor ? left.actor < right.actor : left.counter < right.counter;
}

struct SavedHistory {
  struct Tail {
    std::size_t offset = 0;  // where it starts (its length) in `bytes`
    std::uint32_t count = 0;
  };

  std::vector<std::uint8_t> bytes;  // empty: nothing saved yet
  std::uint32_t base_count = 0;     // not stored: the history's size less the tails'
  std::size_t base_offset = 0;      // where the base document starts in `bytes`
  std::size_t base_size = 0;
  std::vector<Tail> tails;
  // Each actor's greatest op counter among the changes the base holds, by actor number (0 or
  // absent: none): an actor's changes come in counter order, so an element is the base's when
  // its counter is at most its actor's.
  std::vector<std::uint64_t> base_last_counter;

  bool in_base(const OpId& id) const {
    return id.actor < base_last_counter.size() && id.counter <= base_last_counter[id.actor];
  }

  // How many changes it holds: the history positions 0..count()-1.
  std::uint32_t count() const {
    std::uint32_t total = base_count;
    for (const Tail& tail : tails) {
      total += tail.count;
    }
    return total;
  }
  std::span<const std::uint8_t> base() const {
    return std::span(bytes).subspan(base_offset, base_size);
  }
  // The stored bytes of tail `index` (from its length on).
  std::span<const std::uint8_t> tail_bytes(std::size_t index) const {
    std::size_t end = index + 1 < tails.size() ? tails[index + 1].offset : bytes.size();
    return std::span(bytes).subspan(tails[index].offset, end - tails[index].offset);
  }
};

// Appends the text of elements first..first+count-1 of one actor to `out`, from `text` where
// `spans` (sorted by `base_text_less`) place them; false when they do not hold them all.
bool copy_span_text(std::span<const BaseTextSpan> spans, const Utf8Text& text, OpId first,
                    std::uint32_t count, std::string& out);

// Hands `visit` the encoding of each change the tails hold at history positions first..end-1,
// in order, inflating only the tails that hold them; the first error of `visit`, or an error
// when a tail is damaged or holds another number of changes than it says.
std::expected<void, std::string> visit_tail_changes(
    const SavedHistory& history, std::uint32_t first, std::uint32_t end,
    const std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>& visit);

// The current state as a document last saved or opened it: its checked section and the number
// of changes it holds the effect of (the first ones of the history). A save writes it again as
// it is while the changes after it stay few, so that a keystroke's save never re-encodes the
// whole document; those changes are applied when the document is opened.
struct SavedState {
  std::vector<std::uint8_t> section;  // empty: none yet
  std::uint32_t covers = 0;
};

}  // namespace crdt::detail
