#include "framework/crdt/change_info.h"

#include <algorithm>

#include "framework/crdt/detail/change.h"

namespace crdt {

std::optional<ChangeInfo> change_info(std::span<const std::uint8_t> bytes) {
  const std::optional<std::uint64_t> start = detail::change_start(bytes);
  // change_start has read the magic, the version and the author past this point.
  constexpr std::size_t author_offset = 2;
  if (!start || bytes.size() < author_offset + ActorId{}.bytes.size()) {
    return std::nullopt;
  }
  ChangeInfo info;
  std::copy_n(bytes.begin() + author_offset, info.author.bytes.size(), info.author.bytes.begin());
  info.start = *start;
  info.hash = detail::hash_bytes(bytes);
  return info;
}

}  // namespace crdt
