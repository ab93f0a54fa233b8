#include "framework/crdt/detail/named_root.h"

#include <algorithm>
#include <array>

#include "framework/crdt/detail/state.h"

namespace crdt::detail {
namespace {

// Leading bytes of every named root's actor: a random writer id starts so once in 2^32, and
// even then is taken for a named root only where its first change has this exact form.
constexpr std::array<std::uint8_t, 4> marker = {'r', 'o', 'o', 't'};
constexpr std::size_t kind_byte = marker.size();

// The creating change of the named root of kind `kind` authored by `actor`.
Change creating_change(const DocumentState& state, std::uint32_t actor, ObjectKind kind) {
  Op put;
  put.action = OpAction::Put;
  put.object = OpId{0, 0};
  put.key = state.actors.at(actor).to_hex();
  put.value = kind;
  Change change;
  change.version = change_version_compact;
  change.author = actor;
  change.start = 1;
  change.ops.push_back(std::move(put));
  return change;
}

struct Encoded {
  Change change;
  std::vector<std::uint8_t> bytes;
  ChangeHash hash;
};

// The creating change of the named root authored by `actor`; none when `actor` authors none
// or the root exists here.
std::optional<Encoded> missing_creation(const DocumentState& state, std::uint32_t actor) {
  const auto kind = named_root_kind(state.actors.at(actor));
  if (!kind || state.object(OpId{1, actor}) != nullptr) {
    return std::nullopt;
  }
  Encoded out{creating_change(state, actor, *kind), {}, {}};
  out.bytes = encode_change(out.change, state.actors);
  out.hash = hash_bytes(out.bytes);
  return out;
}

bool apply(DocumentState& state, const Encoded& creation) {
  return state.apply_resolved(creation.change, creation.bytes, creation.hash, {}).has_value();
}

}  // namespace

ActorId named_root_actor(std::string_view name, ObjectKind kind) {
  const ChangeHash digest = hash_bytes(std::span(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                 name.size()));
  ActorId actor;
  std::copy(marker.begin(), marker.end(), actor.bytes.begin());
  actor.bytes[kind_byte] = static_cast<std::uint8_t>(kind);
  std::copy_n(digest.bytes.begin(), actor.bytes.size() - kind_byte - 1,
              actor.bytes.begin() + kind_byte + 1);
  return actor;
}

std::optional<ObjectKind> named_root_kind(const ActorId& actor) {
  if (!std::equal(marker.begin(), marker.end(), actor.bytes.begin()) ||
      actor.bytes[kind_byte] > static_cast<std::uint8_t>(ObjectKind::Text)) {
    return std::nullopt;
  }
  return static_cast<ObjectKind>(actor.bytes[kind_byte]);
}

bool create_named_root(DocumentState& state, std::uint32_t actor) {
  if (state.object(OpId{1, actor}) != nullptr) {
    return true;
  }
  const auto creation = missing_creation(state, actor);
  return creation && apply(state, *creation);
}

bool recreate_named_root(DocumentState& state, const Dependency& dep, std::uint8_t version) {
  if (version != change_version_compact || dep.counter != 1) {
    return false;
  }
  const auto creation = missing_creation(state, dep.actor);
  return creation &&
         std::equal(creation->hash.bytes.begin(),
                    creation->hash.bytes.begin() + dependency_check_size, dep.hash.bytes.begin()) &&
         apply(state, *creation);
}

}  // namespace crdt::detail
