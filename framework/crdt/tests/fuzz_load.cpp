// Bytes in, a document or an error out; a loaded document must answer its reads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "crdt/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = crdt::Document::load(std::span(data, size));
  if (loaded) {
    (void)loaded->keys(crdt::Document::root());
    (void)loaded->save();
  }
  return 0;
}
