// The first waiting change of each dependency that changes lack, by the dependency's author
// and greatest counter: an open-addressing table (linear probing, deletion by shifting back),
// so that a lookup among hundreds of thousands of waiting changes touches a cache line or two.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/crdt/detail/op_id.h"

namespace crdt::detail {

class LackedIndex {
 public:
  bool empty() const { return count_ == 0; }

  std::optional<std::uint32_t> find(const OpId& id) const {
    if (count_ == 0) {
      return std::nullopt;
    }
    for (std::size_t slot = home(id);; slot = (slot + 1) & mask()) {
      const Entry& entry = entries_[slot];
      if (entry.counter == 0) {
        return std::nullopt;
      }
      if (entry.counter == id.counter && entry.actor == id.actor) {
        return entry.value;
      }
    }
  }

  // The value of `id`, inserted as `initial` when absent. Pre: `id.counter` is not 0 (no
  // change ends at counter 0).
  std::uint32_t& at(const OpId& id, std::uint32_t initial) {
    if (2 * (count_ + 1) > entries_.size()) {
      grow();
    }
    std::size_t slot = home(id);
    for (; entries_[slot].counter != 0; slot = (slot + 1) & mask()) {
      if (entries_[slot].counter == id.counter && entries_[slot].actor == id.actor) {
        return entries_[slot].value;
      }
    }
    entries_[slot] = Entry{id.counter, id.actor, initial};
    ++count_;
    return entries_[slot].value;
  }

  // Removes `id`, answering its value.
  std::optional<std::uint32_t> take(const OpId& id) {
    if (count_ == 0) {
      return std::nullopt;
    }
    std::size_t slot = home(id);
    for (; entries_[slot].counter != id.counter || entries_[slot].actor != id.actor;
         slot = (slot + 1) & mask()) {
      if (entries_[slot].counter == 0) {
        return std::nullopt;
      }
    }
    std::uint32_t value = entries_[slot].value;
    // Shifts back each later entry of the run that its home allows to fill the hole.
    for (std::size_t next = (slot + 1) & mask(); entries_[next].counter != 0;
         next = (next + 1) & mask()) {
      std::size_t wanted = home(OpId{entries_[next].counter, entries_[next].actor});
      bool between =
          slot <= next ? (slot < wanted && wanted <= next) : (slot < wanted || wanted <= next);
      if (!between) {
        entries_[slot] = entries_[next];
        slot = next;
      }
    }
    entries_[slot] = Entry{};
    if (--count_ == 0) {
      entries_ = {};
    }
    return value;
  }

 private:
  struct Entry {
    std::uint64_t counter = 0;  // 0: empty
    std::uint32_t actor = 0;
    std::uint32_t value = 0;
  };

  std::size_t mask() const { return entries_.size() - 1; }
  std::size_t home(const OpId& id) const {
    std::uint64_t mixed = (id.counter ^ (std::uint64_t{id.actor} << 40)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(entries_.size())));
  }

  void grow() {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    for (const Entry& entry : old) {
      if (entry.counter != 0) {
        std::size_t slot = home(OpId{entry.counter, entry.actor});
        while (entries_[slot].counter != 0) {
          slot = (slot + 1) & mask();
        }
        entries_[slot] = entry;
      }
    }
  }

  std::vector<Entry> entries_;
  std::size_t count_ = 0;
};

}  // namespace crdt::detail
