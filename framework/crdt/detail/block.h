// Raw memory blocks for the append-only stores of a history (change records, change bytes).
//
// A store's blocks after its first are 2 MiB, aligned to 2 MiB and offered to the kernel as
// transparent huge pages: filling one takes one page fault instead of 512. A long history is
// tens of megabytes written once, and on a virtual machine the page faults of fresh memory
// cost as much as everything else of applying it. The first block is ordinary memory, whose
// pages are touched only as they fill, so a short history stays small.
#pragma once

#include <cstddef>
#include <memory>

namespace crdt::detail {

inline constexpr std::size_t huge_block_size = std::size_t{2} << 20;

struct BlockRelease {
  std::size_t size = 0;
  bool huge = false;
  void operator()(std::byte* block) const;
};

using Block = std::unique_ptr<std::byte[], BlockRelease>;

// `size` bytes, uninitialised. A huge block is `huge_block_size` bytes whatever `size` asks
// (up to that), or ordinary memory where huge pages cannot be had. Throws std::bad_alloc as
// `new` does.
Block allocate_block(std::size_t size, bool huge);

}  // namespace crdt::detail
