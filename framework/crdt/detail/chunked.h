// Append-only storage in fixed chunks: growing never moves or copies what is stored, which
// keeps a long list cheap to extend, and the oldest chunks can be given back. Elements are constructed as they
// are appended, so a chunk's memory is touched only as it fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace crdt::detail {

// Raw memory, uninitialised.
using Block = std::unique_ptr<std::byte[]>;

inline Block allocate_block(std::size_t size) {
  return std::make_unique_for_overwrite<std::byte[]>(size);
}

// Blocks of one size given back by a store that drops its oldest data as it grows, kept for
// the blocks it takes next: memory handed back to the allocator and taken again costs a
// page fault per page, which is most of the cost of appending.
class SpareBlocks {
 public:
  static constexpr std::size_t max_kept = 16;

  Block take(std::size_t size) {
    if (spare_.empty()) {
      return allocate_block(size);
    }
    Block block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }
  void give(Block block) {
    if (spare_.size() < max_kept) {
      spare_.push_back(std::move(block));
    }
  }

 private:
  std::vector<Block> spare_;
};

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
  // Drops the first `count` elements; the others keep their order, and their indices fall by
  // `count`. Pre: `count` is a multiple of `ChunkSize`, at most `size()`.
  void drop_front(std::size_t count) {
    auto end = chunks_.begin() + static_cast<std::ptrdiff_t>(count / ChunkSize);
    for (auto chunk = chunks_.begin(); chunk != end; ++chunk) {
      spare_.give(std::move(*chunk));
    }
    chunks_.erase(chunks_.begin(), end);
    size_ -= count;
  }
  // A new default element at the end.
  T& emplace_back() {
    if (size_ % ChunkSize == 0) {
      chunks_.push_back(spare_.take(ChunkSize * sizeof(T)));
    }
    std::byte* chunk = chunks_.back().get();
    return *::new (chunk + (size_++ % ChunkSize) * sizeof(T)) T{};
  }

 private:
  std::vector<Block> chunks_;
  SpareBlocks spare_;
  std::size_t size_ = 0;
};

// Byte strings packed into blocks of `block_size`; a stored string never spans two blocks, and
// one longer than a block gets a block of its own. Blocks before a place can be given back.
class BytePool {
 public:
  static constexpr std::size_t block_size = std::size_t{64} << 10;

  struct Place {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
  };

  Place append(std::span<const std::uint8_t> bytes) {
    if (blocks_.empty() || last_capacity_ - last_used_ < bytes.size()) {
      std::size_t size = std::max(block_size, bytes.size());
      blocks_.push_back(size == block_size ? spare_.take(size) : allocate_block(size));
      sizes_.push_back(size);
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
  // Gives back the blocks before `place`'s (and the strings they hold: places in them must not
  // be read again); places from there on stay valid.
  void release_before(Place place) {
    for (std::uint32_t block = released_; block < place.block; ++block) {
      if (sizes_[block] == block_size) {
        spare_.give(std::move(blocks_[block]));
      }
      blocks_[block].reset();
    }
    released_ = std::max(released_, place.block);
  }
  // The place the next string will take or follow.
  Place end() const {
    return {static_cast<std::uint32_t>(blocks_.empty() ? 0 : blocks_.size() - 1),
            static_cast<std::uint32_t>(last_used_)};
  }

 private:
  std::vector<Block> blocks_;
  std::vector<std::size_t> sizes_;  // of each block
  SpareBlocks spare_;
  std::uint32_t released_ = 0;  // blocks before it are given back
  std::size_t last_capacity_ = 0;
  std::size_t last_used_ = 0;
};

}  // namespace crdt::detail
