// Append-only storage in fixed chunks: growing never moves or copies what is stored, which
// keeps a history of millions of changes cheap to extend.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace crdt::detail {

template <typename T, std::size_t ChunkSize = 4096>
class ChunkedVector {
 public:
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t index) const {
    return chunks_[index / ChunkSize][index % ChunkSize];
  }
  T& operator[](std::size_t index) { return chunks_[index / ChunkSize][index % ChunkSize]; }
  void push_back(const T& value) { emplace_back() = value; }
  // A new default element at the end.
  T& emplace_back() {
    if (size_ % ChunkSize == 0) {
      chunks_.push_back(std::make_unique<T[]>(ChunkSize));
    }
    return chunks_.back()[size_++ % ChunkSize];
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
};

// Byte strings packed into large blocks; a stored string never spans two blocks.
class BytePool {
 public:
  struct Place {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
  };

  Place append(std::span<const std::uint8_t> bytes) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes.size()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(block_size, bytes.size()));
    }
    auto& block = blocks_.back();
    Place place{static_cast<std::uint32_t>(blocks_.size() - 1),
                static_cast<std::uint32_t>(block.size())};
    block.insert(block.end(), bytes.begin(), bytes.end());
    return place;
  }
  std::span<const std::uint8_t> at(Place place, std::size_t size) const {
    return std::span(blocks_[place.block]).subspan(place.offset, size);
  }

 private:
  static constexpr std::size_t block_size = std::size_t{1} << 20;
  std::vector<std::vector<std::uint8_t>> blocks_;
};

}  // namespace crdt::detail
