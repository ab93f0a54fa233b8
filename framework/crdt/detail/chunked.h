// Append-only storage in fixed chunks: growing never moves or copies what is stored, which
// keeps a history of millions of changes cheap to extend. Elements are constructed as they
// are appended, so a chunk's memory is touched only as it fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "framework/crdt/detail/block.h"

namespace crdt::detail {

// Chunks that fill a huge block exactly are huge blocks from the second on (see block.h).
template <typename T, std::size_t ChunkSize = 4096>
class ChunkedVector {
  static_assert(std::is_trivially_destructible_v<T>, "elements are never destroyed one by one");

 public:
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t index) const {
    return *std::launder(reinterpret_cast<const T*>(chunks_[index / ChunkSize].get()) +
                         index % ChunkSize);
  }
  T& operator[](std::size_t index) {
    return *std::launder(reinterpret_cast<T*>(chunks_[index / ChunkSize].get()) +
                         index % ChunkSize);
  }
  void push_back(const T& value) { emplace_back() = value; }
  // A new default element at the end.
  T& emplace_back() {
    if (size_ % ChunkSize == 0) {
      constexpr bool fills_huge_block = ChunkSize * sizeof(T) == huge_block_size;
      chunks_.push_back(allocate_block(ChunkSize * sizeof(T), fills_huge_block && !chunks_.empty()));
    }
    std::byte* chunk = chunks_.back().get();
    return *::new (chunk + (size_++ % ChunkSize) * sizeof(T)) T{};
  }

 private:
  std::vector<Block> chunks_;
  std::size_t size_ = 0;
};

// Byte strings packed into blocks of `huge_block_size` (huge from the second on); a stored
// string never spans two blocks, and one longer than a block gets a block of its own.
class BytePool {
 public:
  struct Place {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
  };

  Place append(std::span<const std::uint8_t> bytes) {
    if (blocks_.empty() || last_capacity_ - last_used_ < bytes.size()) {
      std::size_t size = std::max(huge_block_size, bytes.size());
      blocks_.push_back(allocate_block(size, size == huge_block_size && !blocks_.empty()));
      last_capacity_ = size;
      last_used_ = 0;
    }
    Place place{static_cast<std::uint32_t>(blocks_.size() - 1),
                static_cast<std::uint32_t>(last_used_)};
    if (!bytes.empty()) {
      std::memcpy(blocks_.back().get() + last_used_, bytes.data(), bytes.size());
    }
    last_used_ += bytes.size();
    return place;
  }
  std::span<const std::uint8_t> at(Place place, std::size_t size) const {
    return {reinterpret_cast<const std::uint8_t*>(blocks_[place.block].get()) + place.offset,
            size};
  }

 private:
  std::vector<Block> blocks_;
  std::size_t last_capacity_ = 0;
  std::size_t last_used_ = 0;
};

}  // namespace crdt::detail
