// Operations and changes, and the canonical binary encoding of a change whose SHA-256 is the
// change's hash.
//
// Encoding (all integers LEB128): 'C', version 1, author (16 bytes), dependency count and
// hashes (sorted), start counter, count and bytes of the other actors referenced, op count,
// then each op: action byte, object id, and the action's fields. An id is its counter and,
// when the counter is not 0, an actor reference (0 = author, n = n-th other actor).
#pragma once

#include <cstdint>
#include <expected>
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

struct Change {
  std::uint32_t author = 0;
  std::uint64_t start = 0;
  std::vector<ChangeHash> deps;  // sorted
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
// Decodes one change, interning its actors. Refuses malformed or non-canonical bytes.
std::expected<Change, std::string> decode_change(std::span<const std::uint8_t> bytes,
                                                 ActorTable& actors);
ChangeHash hash_bytes(std::span<const std::uint8_t> bytes);
// The leading part of an encoding: magic, version, author and dependencies (sorted).
std::vector<std::uint8_t> encode_change_header(const ActorId& author,
                                               std::span<const ChangeHash> deps);
std::size_t change_header_size(std::size_t dep_count);

}  // namespace crdt::detail
