/*
 * Turns actor ids into small document-wide indexes. `actors_` maps each index back to its actor in
 * the order seen, and `sorted_` holds (actor, index) pairs sorted by actor bytes for binary
 * search.
 */
#include "framework/crdt/detail/op_id.h"

#include <algorithm>
#include <optional>

namespace crdt::detail {

// Index 0 is the all-zero actor in both vectors, so `last_interned_` (0) always names a valid
// entry.
ActorTable::ActorTable() {
  actors_.push_back(ActorId{});
  sorted_.emplace_back(ActorId{}, 0);
}

std::uint32_t ActorTable::intern(const ActorId& actor) {
  // Changes of one author come in long runs.
  if (actors_[last_interned_] == actor) {
    return last_interned_;
  }
  auto position = std::lower_bound(
      sorted_.begin(), sorted_.end(), actor,
      [](const auto& entry, const ActorId& wanted) { return entry.first < wanted; });
  // A known actor keeps its index; interning it again adds nothing.
  if (position != sorted_.end() && position->first == actor) {
    last_interned_ = position->second;
    return last_interned_;
  }
  // A new actor takes the next index, and inserting at the lower bound keeps `sorted_` ordered.
  last_interned_ = static_cast<std::uint32_t>(actors_.size());
  actors_.push_back(actor);
  sorted_.insert(position, {actor, last_interned_});
  return last_interned_;
}

// Unlike `intern`, this never adds an entry: an unknown actor gives none.
std::optional<std::uint32_t> ActorTable::find(const ActorId& actor) const {
  auto position = std::lower_bound(
      sorted_.begin(), sorted_.end(), actor,
      [](const auto& entry, const ActorId& wanted) { return entry.first < wanted; });
  if (position != sorted_.end() && position->first == actor) {
    return position->second;
  }
  return std::nullopt;
}

}  // namespace crdt::detail
