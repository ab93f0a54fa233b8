#include "framework/crdt/detail/block.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace crdt::detail {

void BlockRelease::operator()(std::byte* block) const {
  if (huge) {
    munmap(block, huge_block_size);
  } else {
    ::operator delete(block);
  }
}

Block allocate_block(std::size_t size, bool huge) {
  if (huge && size <= huge_block_size) {
    // Twice the size, then the unaligned ends given back: mmap aligns to pages only.
    void* mapped = mmap(nullptr, 2 * huge_block_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      auto start = reinterpret_cast<std::uintptr_t>(mapped);
      std::uintptr_t aligned = (start + huge_block_size - 1) & ~(huge_block_size - 1);
      if (aligned > start) {
        munmap(mapped, aligned - start);
      }
      std::uintptr_t end = start + 2 * huge_block_size;
      if (end > aligned + huge_block_size) {
        munmap(reinterpret_cast<void*>(aligned + huge_block_size), end - aligned - huge_block_size);
      }
      auto* block = reinterpret_cast<std::byte*>(aligned);
      // Only advice: without huge pages the block is ordinary memory.
      madvise(block, huge_block_size, MADV_HUGEPAGE);
      return Block(block, BlockRelease{huge_block_size, true});
    }
  }
  return Block(static_cast<std::byte*>(::operator new(size)), BlockRelease{size, false});
}

}  // namespace crdt::detail
