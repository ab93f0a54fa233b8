// A collaborative document: a tree of maps, lists and text objects under a root map, edited
// locally and merged with the changes of other replicas so that every replica that has seen
// the same changes holds the same values.
//
// Local edits accumulate as operations of one pending change; `commit` seals them into a
// change (identified by its hash, naming the current heads as its dependencies). Reading the
// heads, exporting changes and saving commit first. Failures are values: a bad object id or
// an object of the wrong kind answers an error text. Not thread-safe: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/crdt/types.h"

namespace crdt {

namespace detail {
class DocumentState;
}

class Document {
 public:
  // An empty document (root map only) written by a fresh random actor.
  Document();
  // An empty document written by `actor`.
  explicit Document(const ActorId& actor);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The root map's id (the same on every replica).
  static ObjectId root();
  // The id of the root object named `name` of kind `kind`, the same on every replica. It
  // exists once `ensure_named_root` ran on any replica whose changes this one holds; until
  // then lookups answer an unknown object.
  static ObjectId named_root(std::string_view name, ObjectKind kind);
  // Makes sure the named root exists here: its creation is one change that every replica
  // makes alike, so replicas creating it concurrently create the same object, and a change
  // naming it never waits for it. Commits the pending operations first.
  ObjectId ensure_named_root(std::string_view name, ObjectKind kind);
  // The actor that signs this replica's changes.
  const ActorId& actor() const;
  // Commits the pending operations, then signs every later change as `actor` (one that has
  // made no change yet): a writer that can no longer prove which changes its old actor made.
  void change_actor(const ActorId& actor);

  // Map edits. The new value wins over every value the key had on this replica.
  std::expected<void, std::string> put(const ObjectId& map, std::string_view key, Scalar value);
  std::expected<ObjectId, std::string> put_object(const ObjectId& map, std::string_view key,
                                                  ObjectKind kind);
  std::expected<void, std::string> delete_key(const ObjectId& map, std::string_view key);

  // List edits; `index` counts visible elements, insert accepts 0..length.
  std::expected<void, std::string> insert(const ObjectId& list, std::size_t index, Scalar value);
  std::expected<ObjectId, std::string> insert_object(const ObjectId& list, std::size_t index,
                                                     ObjectKind kind);
  std::expected<void, std::string> delete_at(const ObjectId& list, std::size_t index);

  // Replaces `delete_count` code points at code point `position` of a text object by
  // `inserted` (UTF-8). Invalid UTF-8 or a range past the end is an error and changes nothing.
  std::expected<void, std::string> splice_text(const ObjectId& text, std::size_t position,
                                               std::size_t delete_count, std::string_view inserted);

  // Lookups. A map key answers its winning value (greatest operation id) or Nothing; a list
  // index past the end answers Nothing.
  std::expected<Value, std::string> get(const ObjectId& map, std::string_view key) const;
  std::expected<Value, std::string> get(const ObjectId& list, std::size_t index) const;
  // Every concurrent value of a map key, winner first (empty when the key is absent).
  std::expected<std::vector<Value>, std::string> get_all(const ObjectId& map,
                                                         std::string_view key) const;
  // The keys of a map that hold a value, in byte order.
  std::expected<std::vector<std::string>, std::string> keys(const ObjectId& map) const;
  // Visible elements of a list, or code points of a text.
  std::expected<std::size_t, std::string> length(const ObjectId& list_or_text) const;
  // Whether an element was ever inserted into a list or text, deleted ones included: an
  // empty text that someone emptied answers true, one that never held a character false.
  std::expected<bool, std::string> ever_held(const ObjectId& list_or_text) const;
  // The whole content of a text object as UTF-8.
  std::expected<std::string, std::string> text(const ObjectId& text) const;

  // Seals the pending local operations into one change; nothing when there are none.
  std::optional<ChangeHash> commit();
  // The changes nothing depends on yet, sorted. Commits first.
  std::vector<ChangeHash> heads();
  // Every change not reachable from `since` (all of them for an empty `since`), in an order
  // that puts dependencies first. Unknown hashes in `since` are ignored. Commits first.
  std::vector<ChangeBytes> changes_since(std::span<const ChangeHash> since);
  // Applies changes from other replicas in any order: a change whose dependencies are
  // missing waits until they arrive; known changes are ignored. A malformed or invalid change
  // is an error (the first is answered); the others are applied. Commits pending local
  // operations first.
  std::expected<void, std::string> apply_changes(std::span<const ChangeBytes> changes);
  // Changes received whose dependencies have not arrived yet.
  std::size_t waiting_changes() const;
  // The greatest operation counter of the changes `actor` made that this replica holds (0
  // when it holds none); pending local operations count once committed.
  std::uint64_t last_counter(const ActorId& actor) const;

  // Number of changes in this replica's history (applied ones, in application order).
  std::size_t history_size() const;
  // The changes of the history from position `first` on, in application order. Commits first.
  std::vector<ChangeBytes> history_from(std::size_t first);

  // The whole document in its compact binary form. Commits first.
  std::vector<std::uint8_t> save();
  // Rebuilds a saved document; `actor` signs its future changes (a fresh one when absent).
  // The saved state of every object is read at once and the history only when first needed
  // (older saved forms replay their history). Damaged, truncated or unknown-format input
  // answers an error, never a crash.
  static std::expected<Document, std::string> load(std::span<const std::uint8_t> bytes,
                                                   std::optional<ActorId> actor = std::nullopt);

 private:
  explicit Document(std::unique_ptr<detail::DocumentState> state);
  std::unique_ptr<detail::DocumentState> state_;
};

}  // namespace crdt
