/*
 * Reads a saved history's parts without rebuilding its changes. `copy_span_text` gathers one
 * actor's run of element text from a base's text through spans sorted by actor and counter.
 * `visit_tail_changes` walks the tails in order, counting history positions from `base_count`. It
 * inflates only the tails that overlap the wanted range and hands each wanted change's encoding to
 * the callback.
 */
#include "framework/crdt/detail/saved_history.h"

#include <algorithm>

#include "framework/crdt/detail/save_section.h"
#include "framework/crdt/detail/varint.h"

namespace crdt::detail {

bool copy_span_text(std::span<const BaseTextSpan> spans, const Utf8Text& text, OpId first,
                    std::uint32_t count, std::string& out) {
  std::uint64_t end = first.counter + count;
  // Each pass copies the part of the run that one span covers, so a run crossing spans is copied
  // span by span.
  while (first.counter < end) {
    // The first span of the actor ending after `first`.
    auto span = std::lower_bound(
        spans.begin(), spans.end(), first, [](const BaseTextSpan& candidate, const OpId& id) {
          // A span comes before `id` when its actor is lower, or when it is the same actor and
          // ends at or before `id`: a span at counter 10 of length 5 covers 10..14 and is passed
          // over for 15.
          return candidate.actor < id.actor || (candidate.actor == id.actor &&
                                                candidate.counter + candidate.length <= id.counter);
        });
    // A gap between spans, or an id of another actor, means the spans lack some of the run.
    if (span == spans.end() || span->actor != first.actor || span->counter > first.counter) {
      return false;
    }
    // With a span at counter 10, length 5 and offset 100, the run 12..16 takes 3 code points from
    // 102, then continues at 15.
    std::uint64_t skip = first.counter - span->counter;
    std::uint64_t take = std::min<std::uint64_t>(end - first.counter, span->length - skip);
    if (span->offset + skip + take > text.size()) {
      return false;
    }
    text.copy(span->offset + skip, take, out);
    first.counter += take;
  }
  return true;
}

std::expected<void, std::string> visit_tail_changes(
    const SavedHistory& history, std::uint32_t first, std::uint32_t end,
    const std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>& visit) {
  std::uint32_t position = history.base_count;
  for (std::size_t index = 0; index < history.tails.size() && position < end; ++index) {
    std::uint32_t count = history.tails[index].count;
    // Tails wholly before `first` are skipped without being inflated.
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
    // `stop` keeps the loop from reading changes at or past `end`.
    std::uint32_t stop = std::min(end - position, count);
    for (std::uint32_t offset = 0; offset < stop; ++offset) {
      auto bytes = changes.bytes(changes.varint());
      if (!changes.ok()) {
        return std::unexpected("damaged document: a saved change is cut short");
      }
      // Changes before `first` are still read, to step past them, but are not visited.
      if (position + offset < first) {
        continue;
      }
      if (auto visited = visit(bytes); !visited) {
        return visited;
      }
    }
    // Only a tail read to its last change can show leftover bytes as surplus changes.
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
