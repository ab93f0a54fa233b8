// Change hash -> position in the history: an open-addressing table of 8-byte slots (a tag
// from the hash and the position), so a lookup touches one slot and one history record even
// when the history holds millions of changes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "framework/crdt/types.h"

namespace crdt::detail {

class ChangeIndex {
 public:
  // `hash_at(position)` answers the hash of a recorded change.
  template <typename HashAt>
  std::optional<std::uint32_t> find(const ChangeHash& hash, HashAt&& hash_at) const {
    if (slots_.empty()) {
      return std::nullopt;
    }
    std::uint64_t key = key_of(hash);
    auto tag = static_cast<std::uint32_t>(key >> 32);
    for (std::size_t slot = key & mask(); slots_[slot].position != 0; slot = (slot + 1) & mask()) {
      if (slots_[slot].tag == tag && hash_at(slots_[slot].position - 1) == hash) {
        return slots_[slot].position - 1;
      }
    }
    return std::nullopt;
  }

  // Pre: `hash` is not in the table yet.
  template <typename HashAt>
  void insert(const ChangeHash& hash, std::uint32_t position, HashAt&& hash_at) {
    if (2 * (count_ + 1) > slots_.size()) {
      grow(hash_at);
    }
    place(key_of(hash), position);
    ++count_;
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t position = 0;  // history position + 1; 0 marks an empty slot
  };

  static std::uint64_t key_of(const ChangeHash& hash) {
    std::uint64_t key = 0;
    std::memcpy(&key, hash.bytes.data(), sizeof key);
    return key;
  }
  std::size_t mask() const { return slots_.size() - 1; }

  void place(std::uint64_t key, std::uint32_t position) {
    std::size_t slot = key & mask();
    while (slots_[slot].position != 0) {
      slot = (slot + 1) & mask();
    }
    slots_[slot] = Slot{static_cast<std::uint32_t>(key >> 32), position + 1};
  }

  template <typename HashAt>
  void grow(HashAt&& hash_at) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& entry : old) {
      if (entry.position != 0) {
        place(key_of(hash_at(entry.position - 1)), entry.position - 1);
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace crdt::detail
