// A history in its saved form, as a saved document stores it after the current state and as
// a document keeps it in memory until its changes are needed.
//
// Stored bytes (integers LEB128): the base's length and CRC-32 (4 bytes, little-endian), the
// base (a whole saved document of version 2: the first changes as columns); then the tails to
// the end: each its length, the CRC-32 of the rest, its change count and a checked section
// whose body holds each change as its length and its canonical encoding. A save appends the
// changes made since the last one as a tail (merged with the tails before it that are no
// larger, so a history holds a few tails however often it is saved) and re-encodes the whole
// history as a new base only once the tails outgrow the base: saving costs what is new, plus
// a rewrite whose cost is repaid by the changes that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crdt::detail {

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
};

}  // namespace crdt::detail
