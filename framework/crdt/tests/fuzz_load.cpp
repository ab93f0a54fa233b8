// Bytes in, a document or an error out, never a crash: the same bytes are also offered as a
// saved document and as a change from a peer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/crdt/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = crdt::Document::load(std::span(data, size));
  if (loaded) {
    (void)loaded->keys(crdt::Document::root());
    (void)loaded->save();
  }
  crdt::Document document(crdt::ActorId{{1}});
  std::vector<crdt::ChangeBytes> changes{crdt::ChangeBytes(data, data + size)};
  if (document.apply_changes(changes)) {
    (void)document.save();
  }
  return 0;
}
