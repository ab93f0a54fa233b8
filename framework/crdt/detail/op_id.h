// Operation ids inside one document: a Lamport counter and an index into the document's actor
// table. Ordering needs the actor bytes, so comparisons go through `ActorTable`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/crdt/types.h"

namespace crdt::detail {

struct OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;

  friend bool operator==(const OpId&, const OpId&) = default;
};

struct OpIdHash {
  std::size_t operator()(const OpId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.counter * 0x9E3779B97F4A7C15ull ^ id.actor);
  }
};

// The actors a document has seen; index 0 is the all-zero actor of the root object.
class ActorTable {
 public:
  ActorTable();
  std::uint32_t intern(const ActorId& actor);
  std::optional<std::uint32_t> find(const ActorId& actor) const;
  const ActorId& at(std::uint32_t index) const { return actors_[index]; }
  std::size_t size() const { return actors_.size(); }
  // Total order of operation ids: counter first, actor bytes to break ties.
  bool less(const OpId& left, const OpId& right) const {
    if (left.counter != right.counter) {
      return left.counter < right.counter;
    }
    return actors_[left.actor] < actors_[right.actor];
  }

 private:
  std::vector<ActorId> actors_;
  std::vector<std::pair<ActorId, std::uint32_t>> sorted_;
  std::uint32_t last_interned_ = 0;
};

}  // namespace crdt::detail
