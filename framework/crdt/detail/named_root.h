// Root objects addressed by name. A named root is created by a change that every replica
// makes alike: its author is an actor derived from the name and kind (marked so it is never
// taken for a writer), its counter 1, no dependencies, and one op putting the new object into
// the root map under the actor's hexadecimal bytes. The same change has the same hash
// everywhere, so replicas that first use a named root concurrently create one object, and a
// replica that lacks the change (a writer's log names it without holding it) builds it again
// from the dependency alone.
#pragma once

#include <optional>
#include <string_view>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/types.h"

namespace crdt::detail {

class DocumentState;

// The author of the named root's creating change; the root's object id is (1, this actor).
ActorId named_root_actor(std::string_view name, ObjectKind kind);
// The kind of the named root whose creating change `actor` authors; none for any other actor.
std::optional<ObjectKind> named_root_kind(const ActorId& actor);

// Applies the creating change of the named root authored by `actor` (interned in `state`)
// unless its object exists; false when it cannot be applied.
bool create_named_root(DocumentState& state, std::uint32_t actor);
// Whether `dep` names a named root's creating change, which is then applied: a change that
// names it can go on without waiting for it to arrive.
bool recreate_named_root(DocumentState& state, const Dependency& dep, std::uint8_t version);

}  // namespace crdt::detail
