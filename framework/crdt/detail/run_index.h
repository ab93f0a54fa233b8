// Element id -> run of a sequence: the first id of every run, ordered by (actor, counter), in
// sorted blocks of at most `block_capacity` entries. A lookup is two binary searches and an
// insertion moves at most one block's entries, so the index costs 16 bytes per run and no
// allocation per run, where a node-based ordered map costs 64 and one allocation each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace crdt::detail {

class RunIndex {
 public:
  struct Entry {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;
    std::uint32_t run = 0;  // the owner's number for the run
  };

  // Pre: no entry has this actor and counter yet.
  void insert(const Entry& entry) {
    if (blocks_.empty()) {
      add_block(0).push_back(entry);
      firsts_.push_back(entry);
      return;
    }
    std::size_t block_index = block_at(entry);
    if (blocks_[block_index].size() == block_capacity) {
      // Runs are mostly made in counter order: past the end of the last block a new block
      // starts and the full one stays full.
      if (block_index + 1 == blocks_.size() && less(blocks_.back().back(), entry)) {
        add_block(blocks_.size()).push_back(entry);
        firsts_.push_back(entry);
        return;
      }
      split(block_index);
      block_index += less(entry, firsts_[block_index + 1]) ? 0 : 1;
    }
    auto& block = blocks_[block_index];
    block.insert(std::upper_bound(block.begin(), block.end(), entry, less), entry);
    firsts_[block_index] = block.front();
  }

  // Gives the entry of `actor`, `counter` the counter `moved_to`; nothing when there is no
  // such entry. Pre: no other entry lies between the two counters.
  void move(std::uint32_t actor, std::uint64_t counter, std::uint64_t moved_to) {
    if (auto found = locate(actor, counter)) {
      blocks_[found->block][found->offset].counter = moved_to;
      firsts_[found->block] = blocks_[found->block].front();
    }
  }

  // Removes the entry of `actor`, `counter`; nothing when there is none.
  void erase(std::uint32_t actor, std::uint64_t counter) {
    auto found = locate(actor, counter);
    if (!found) {
      return;
    }
    auto& block = blocks_[found->block];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(found->offset));
    if (block.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(found->block));
      firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(found->block));
    } else {
      firsts_[found->block] = block.front();
    }
  }

  // The entry with the greatest (actor, counter) at most `actor`, `counter`; none when every
  // entry is greater.
  std::optional<Entry> floor(std::uint32_t actor, std::uint64_t counter) const {
    Entry key{counter, actor, 0};
    if (blocks_.empty() || less(key, firsts_.front())) {
      return std::nullopt;
    }
    const auto& block = blocks_[block_at(key)];
    return *(std::upper_bound(block.begin(), block.end(), key, less) - 1);
  }

 private:
  static constexpr std::size_t block_capacity = 128;

  static bool less(const Entry& left, const Entry& right) {
    return left.actor != right.actor ? left.actor < right.actor : left.counter < right.counter;
  }

  struct Location {
    std::size_t block = 0;
    std::size_t offset = 0;
  };

  std::optional<Location> locate(std::uint32_t actor, std::uint64_t counter) const {
    Entry key{counter, actor, 0};
    if (blocks_.empty()) {
      return std::nullopt;
    }
    std::size_t block_index = block_at(key);
    const auto& block = blocks_[block_index];
    auto found = std::lower_bound(block.begin(), block.end(), key, less);
    if (found == block.end() || found->actor != actor || found->counter != counter) {
      return std::nullopt;
    }
    return Location{block_index, static_cast<std::size_t>(found - block.begin())};
  }

  // The block whose range holds `key`: the last one starting at or before it, else the first.
  std::size_t block_at(const Entry& key) const {
    auto after = std::upper_bound(firsts_.begin(), firsts_.end(), key, less);
    return after == firsts_.begin() ? 0 : static_cast<std::size_t>(after - firsts_.begin()) - 1;
  }

  std::vector<Entry>& add_block(std::size_t block_index) {
    auto added = blocks_.emplace(blocks_.begin() + static_cast<std::ptrdiff_t>(block_index));
    added->reserve(block_capacity);
    return *added;
  }

  void split(std::size_t block_index) {
    auto& upper = add_block(block_index + 1);
    auto& full = blocks_[block_index];
    upper.assign(full.begin() + block_capacity / 2, full.end());
    full.resize(block_capacity / 2);
    firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(block_index) + 1, upper.front());
  }

  std::vector<std::vector<Entry>> blocks_;  // each sorted and not empty, in key order
  std::vector<Entry> firsts_;               // the first entry of each block
};

}  // namespace crdt::detail
