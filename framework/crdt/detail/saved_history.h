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
// inserted text, in history order: the saved state's text points into it, so that opening
// inflates the text without the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace crdt::detail {

// Where the text of elements ids counter..counter+length-1 of `actor` lies in a base's inserted
// text: from code point `offset` on.
struct BaseTextSpan {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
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
  // Where the text of elements still visible when the state was last written or opened lies
  // in the base (all the base holds, when the base was written since), by actor and counter:
  // what a state written again while the base stays points into.
  std::vector<BaseTextSpan> base_text;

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
