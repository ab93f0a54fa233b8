// Receiving changes from peers in any order: a change whose dependencies are all recorded is
// applied at once; any other waits, as its encoding, on the first dependency it lacks, and
// applying a change wakes the changes waiting on it. Each arrival costs a lookup per
// dependency and each wake a decoding, whatever the order of delivery.
#include <algorithm>

#include "framework/crdt/detail/named_root.h"
#include "framework/crdt/detail/state.h"

namespace crdt::detail {

std::uint32_t DocumentState::first_lacking(const Change& change, std::uint32_t from) {
  auto count = static_cast<std::uint32_t>(change.deps.size());
  for (std::uint32_t index = from; index < count; ++index) {
    if (!find_dependency(change.deps[index], change.version) &&
        !recreate_named_root(*this, change.deps[index], change.version)) {
      return index;
    }
  }
  return count;
}

std::uint32_t& DocumentState::waiting_list(const Change& change, std::uint32_t lacking) {
  const Dependency& lacked = change.deps[lacking];
  return change.version == change_version_hashed_deps
             ? lacking_by_hash_.try_emplace(lacked.hash, no_slot).first->second
             : lacking_by_counter_.at(OpId{lacked.counter, lacked.actor}, no_slot);
}

void DocumentState::keep_waiting(const Change& change, std::span<const std::uint8_t> bytes,
                                 const ChangeHash& hash, std::uint32_t lacking) {
  std::uint32_t& first = waiting_list(change, lacking);
  // A copy waits on the same dependency as the first, unless that one arrived in between:
  // then the wake finds the copy known and drops it.
  for (std::uint32_t slot = first; slot != no_slot; slot = waiting_[slot].next) {
    if (waiting_[slot].hash == hash) {
      return;
    }
  }
  std::uint32_t slot = 0;
  if (free_slots_.empty()) {
    slot = static_cast<std::uint32_t>(waiting_.size());
    waiting_.emplace_back();
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
  }
  Waiting& waiting = waiting_[slot];
  waiting.offset = waiting_bytes_.size();
  waiting.size = static_cast<std::uint32_t>(bytes.size());
  waiting_bytes_.insert(waiting_bytes_.end(), bytes.begin(), bytes.end());
  waiting_bytes_live_ += bytes.size();
  waiting.hash = hash;
  waiting.lacking = lacking;
  waiting.next = first;
  first = slot;
  ++waiting_count_;
}

std::uint32_t DocumentState::take_waiting(const ChangeRecord& lacked) {
  std::uint32_t first =
      lacking_by_counter_.take(OpId{lacked.last_counter, lacked.author}).value_or(no_slot);
  if (auto found = lacking_by_hash_.find(lacked.hash); found != lacking_by_hash_.end()) {
    // Joined behind the first list: the order of waking does not matter.
    std::uint32_t* end = &first;
    while (*end != no_slot) {
      end = &waiting_[*end].next;
    }
    *end = found->second;
    lacking_by_hash_.erase(found);
  }
  return first;
}

std::expected<void, std::string> DocumentState::wake_waiting(std::uint32_t position) {
  std::expected<void, std::string> outcome;
  std::vector<std::uint32_t> applied{position};
  while (!applied.empty() && waiting_count_ > 0) {
    std::uint32_t slot = take_waiting(entry(applied.back()));
    applied.pop_back();
    while (slot != no_slot) {
      Waiting& waiting = waiting_[slot];
      std::uint32_t next = waiting.next;
      // Stays in place while it is applied: nothing is added to the storage meanwhile.
      auto bytes = std::span(waiting_bytes_).subspan(waiting.offset, waiting.size);
      // Decoded when it arrived: cannot fail.
      decode_change(bytes, actors, woken_);
      waiting.lacking = first_lacking(woken_, waiting.lacking);
      if (waiting.lacking < woken_.deps.size()) {
        std::uint32_t& first = waiting_list(woken_, waiting.lacking);
        waiting.next = first;
        first = slot;
        slot = next;
        continue;
      }
      ChangeHash hash = waiting.hash;
      free_slots_.push_back(slot);
      --waiting_count_;
      waiting_bytes_live_ -= bytes.size();
      slot = next;
      if (known(woken_, hash)) {
        continue;
      }
      resolve(woken_, resolved_);
      if (auto done = apply_resolved(woken_, bytes, hash, resolved_); done) {
        applied.push_back(static_cast<std::uint32_t>(history_size() - 1));
      } else if (outcome) {
        outcome = done;
      }
    }
  }
  compact_waiting_bytes();
  return outcome;
}

void DocumentState::compact_waiting_bytes() {
  if (waiting_count_ == 0) {
    // Every slot is free: hand their memory back.
    waiting_ = {};
    free_slots_ = {};
    waiting_bytes_ = {};
    return;
  }
  if (waiting_bytes_.size() < 2 * waiting_bytes_live_ + (std::size_t{1} << 16)) {
    return;
  }
  std::vector<bool> free(waiting_.size(), false);
  for (std::uint32_t slot : free_slots_) {
    free[slot] = true;
  }
  std::vector<std::uint8_t> kept;
  kept.reserve(waiting_bytes_live_);
  for (std::size_t slot = 0; slot < waiting_.size(); ++slot) {
    if (!free[slot]) {
      auto bytes = std::span(waiting_bytes_).subspan(waiting_[slot].offset, waiting_[slot].size);
      waiting_[slot].offset = kept.size();
      kept.insert(kept.end(), bytes.begin(), bytes.end());
    }
  }
  waiting_bytes_ = std::move(kept);
}

std::expected<void, std::string> DocumentState::receive(const Change& change,
                                                        std::span<const std::uint8_t> bytes) {
  ChangeHash hash = hash_bytes(bytes);
  if (known(change, hash)) {
    return {};
  }
  std::uint32_t lacking = first_lacking(change, 0);
  if (lacking < change.deps.size()) {
    keep_waiting(change, bytes, hash, lacking);
    return {};
  }
  resolve(change, resolved_);
  auto applied = apply_resolved(change, bytes, hash, resolved_);
  if (!applied || waiting_count_ == 0) {
    return applied;
  }
  return wake_waiting(static_cast<std::uint32_t>(history_size() - 1));
}

}  // namespace crdt::detail
