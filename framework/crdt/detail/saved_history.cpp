#include "framework/crdt/detail/saved_history.h"

#include <algorithm>

#include "framework/crdt/detail/save_section.h"
#include "framework/crdt/detail/varint.h"

namespace crdt::detail {

std::expected<void, std::string> visit_tail_changes(
    const SavedHistory& history, std::uint32_t first, std::uint32_t end,
    const std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>& visit) {
  std::uint32_t position = history.base_count;
  for (std::size_t index = 0; index < history.tails.size() && position < end; ++index) {
    std::uint32_t count = history.tails[index].count;
    if (position + count <= first) {
      position += count;
      continue;
    }
    Reader framing(history.tail_bytes(index));
    auto tail = read_tail(framing.bytes(framing.varint()));
    if (!tail) {
      return std::unexpected(tail.error());
    }
    Reader changes(tail->changes);
    std::uint32_t stop = std::min(end - position, count);
    for (std::uint32_t offset = 0; offset < stop; ++offset) {
      auto bytes = changes.bytes(changes.varint());
      if (!changes.ok()) {
        return std::unexpected("damaged document: a saved change is cut short");
      }
      if (position + offset < first) {
        continue;
      }
      if (auto visited = visit(bytes); !visited) {
        return visited;
      }
    }
    if (stop == count && !changes.at_end()) {
      return std::unexpected("damaged document: a tail holds more changes than it says");
    }
    position += count;
  }
  if (position < end) {
    return std::unexpected("damaged document: the tails hold fewer changes than the history");
  }
  return {};
}

}  // namespace crdt::detail
