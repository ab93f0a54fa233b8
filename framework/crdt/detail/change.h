// Operations and changes, and the canonical binary encoding of a change whose SHA-256 is the
// change's hash.
//
// Encoding (all integers LEB128), version 2, written by this replica: 'C', 2, author (16
// bytes), start counter, count and bytes of the other actors referenced, dependency count and
// dependencies, op count, then each op: action byte, object id, and the action's fields. A
// dependency is named by its author (an actor reference), the distance from the start counter
// back to its greatest op counter, and the first `dependency_check_size` bytes of its hash: an
// actor's changes never share counters, so author and counter find it, and the check bytes
// make sure it is the change the writer saw. An object id is its counter and, when the counter
// is not 0, an actor reference (0 = author, n = n-th other actor); the other ids of an op
// (insert origin, erased range, superseded values) are 0 for the sequence head, else actor
// reference + 1 and the zigzag distance back from the start counter.
//
// Version 1, still read and kept byte for byte: 'C', 1, author, dependency count and whole
// hashes (sorted), start counter, other actors, op count, ops with every id written as an
// object id is.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "framework/crdt/detail/op_id.h"
#include "framework/crdt/types.h"

namespace crdt::detail {

enum class OpAction : std::uint8_t {
  Put = 0,         // map key := value, superseding `pred`
  DeleteKey = 1,   // map key emptied of `pred`
  Insert = 2,      // list element after `reference`
  InsertText = 3,  // code points of `text` after `reference`, one id each
  Erase = 4,       // elements reference..reference+count-1 deleted
};

// A scalar or the creation of a new object of a kind.
using OpValue = std::variant<Scalar, ObjectKind>;

struct Op {
  OpAction action = OpAction::Put;
  OpId object;
  OpId reference;
  std::string key;          // Put, DeleteKey
  std::string text;         // InsertText (UTF-8)
  std::uint32_t count = 1;  // InsertText: code points; Erase: elements
  OpValue value;            // Put, Insert
  std::vector<OpId> pred;   // Put, DeleteKey

  // How many operation ids the op takes.
  std::uint32_t width() const { return action == OpAction::InsertText ? count : 1; }
};

constexpr std::uint8_t change_magic = 'C';
constexpr std::uint8_t change_version_hashed_deps = 1;
constexpr std::uint8_t change_version_compact = 2;
constexpr std::size_t dependency_check_size = 4;
// A change naming more dependencies is refused (a replica has that many heads only after
// millions of concurrent writers).
constexpr std::uint64_t max_dependency_count = (std::uint64_t{1} << 24) - 1;

// A dependency as a change names it.
struct Dependency {
  // Version 1: the whole hash. Version 2: its first `dependency_check_size` bytes, the rest 0.
  ChangeHash hash;
  std::uint32_t actor = 0;    // version 2: the dependency's author
  std::uint64_t counter = 0;  // version 2: the dependency's greatest op counter

  friend bool operator==(const Dependency&, const Dependency&) = default;
};

// The canonical order of a change's dependencies: by (check) hash bytes, then counter, then
// actor bytes.
bool dependency_less(const Dependency& left, const Dependency& right, const ActorTable& actors);

struct Change {
  std::uint8_t version = change_version_compact;
  std::uint32_t author = 0;
  std::uint64_t start = 0;
  std::vector<Dependency> deps;  // in canonical order, no two alike
  std::vector<Op> ops;

  std::uint64_t width() const {
    std::uint64_t total = 0;
    for (const Op& op : ops) {
      total += op.width();
    }
    return total;
  }
};

std::vector<std::uint8_t> encode_change(const Change& change, const ActorTable& actors);
// The same into `out` (replacing its content), reusing its storage.
void encode_change(const Change& change, const ActorTable& actors, std::vector<std::uint8_t>& out);
// Decodes one change into `change` (reusing its storage), interning its actors. Refuses
// malformed or non-canonical bytes.
std::expected<void, std::string> decode_change(std::span<const std::uint8_t> bytes,
                                               ActorTable& actors, Change& change);
std::expected<Change, std::string> decode_change(std::span<const std::uint8_t> bytes,
                                                 ActorTable& actors);
// The start counter of an encoded change, read from its leading part alone (none when that
// part is malformed; the rest is left to `decode_change`).
std::optional<std::uint64_t> change_start(std::span<const std::uint8_t> bytes);
ChangeHash hash_bytes(std::span<const std::uint8_t> bytes);
// The leading part of a version 1 encoding: magic, version, author and dependency hashes
// (sorted).
std::vector<std::uint8_t> encode_change_header(const ActorId& author,
                                               std::span<const ChangeHash> deps);
// The size of the leading part of an encoding: magic, version and author, and for version 1
// the dependency hashes.
std::size_t change_header_size(std::uint8_t version, std::size_t dep_count);

}  // namespace crdt::detail
