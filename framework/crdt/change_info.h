// What a change's bytes say about it without applying them: its author, its first operation
// counter and its hash. Carriers of changes between replicas (a server relaying them) key and
// check them by these.
#pragma once

#include <optional>
#include <span>

#include "framework/crdt/types.h"

namespace crdt {

struct ChangeInfo {
  ActorId author;
  // The counter of the change's first operation. An author's changes never share counters
  // and each starts past the last counter of the one before, so (author, start) names it.
  std::uint64_t start = 0;
  ChangeHash hash;  // SHA-256 of the bytes, the change's identity
};

// Reads the leading part of an encoded change; none when that part is malformed (the rest is
// checked only when the change is applied).
std::optional<ChangeInfo> change_info(std::span<const std::uint8_t> bytes);

}  // namespace crdt
