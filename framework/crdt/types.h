// Value types of the shared document: actor ids, object ids, scalars, lookup answers, change
// hashes. Plain data, comparable, cheap to copy.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace crdt {

// Identifies one replica (one writer). 16 random bytes; compared bytewise.
struct ActorId {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh random actor id.
  static ActorId random();
  // Lower-case hexadecimal, 32 characters.
  std::string to_hex() const;
  friend auto operator<=>(const ActorId&, const ActorId&) = default;
};

// Names one object of a document on every replica: the id of the operation that created it.
// The root map has counter 0 and the all-zero actor.
struct ObjectId {
  std::uint64_t counter = 0;
  ActorId actor;

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

enum class ObjectKind : std::uint8_t { Map = 0, List = 1, Text = 2 };

// The scalar kinds a document stores.
using Scalar = std::variant<std::string, std::int64_t, std::uint64_t, bool>;

// A lookup that found an object: its kind and id.
struct ObjectRef {
  ObjectKind kind = ObjectKind::Map;
  ObjectId id;

  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// A lookup that found no value.
struct Nothing {
  friend bool operator==(Nothing, Nothing) = default;
};

// The answer of a key or index lookup: nothing, a scalar or an object.
using Value = std::variant<Nothing, Scalar, ObjectRef>;

// SHA-256 of a change's canonical encoding; identifies the change on every replica.
struct ChangeHash {
  std::array<std::uint8_t, 32> bytes{};

  // Lower-case hexadecimal, 64 characters.
  std::string to_hex() const;
  friend auto operator<=>(const ChangeHash&, const ChangeHash&) = default;
};

// One change in its self-contained binary encoding, as exported and applied.
using ChangeBytes = std::vector<std::uint8_t>;

}  // namespace crdt
