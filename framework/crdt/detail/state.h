// The inside of a Document: its objects, its change history and the pending local change.
//
// Invariants: every change of the history has its dependencies earlier in it (so history
// order is a topological order); `heads_` holds the changes no other change depends on;
// `max_counter_` is at least every operation id counter seen; pending local ops are already
// applied to the objects and use ids pending_start_.. max_counter_.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/detail/change_index.h"
#include "framework/crdt/detail/chunked.h"
#include "framework/crdt/detail/op_id.h"
#include "framework/crdt/detail/saved_history.h"
#include "framework/crdt/detail/sequence.h"
#include "framework/crdt/detail/state_waiting.h"
#include "framework/crdt/detail/utf8.h"
#include "framework/crdt/types.h"

namespace crdt::detail {

// A value held by a map key or a list element: a scalar or a child object (its id).
using Slot = std::variant<Scalar, OpId>;

struct MapEntry {
  OpId id;
  Slot value;
};

struct Object {
  Object(ObjectKind object_kind, const OpId& object_id, const ActorTable& actors)
      : kind(object_kind), id(object_id) {
    if (kind != ObjectKind::Map) {
      sequence = std::make_unique<Sequence>(actors);
    }
  }

  ObjectKind kind;
  OpId id;
  // Map: every key's concurrent values, greatest id first.
  std::unordered_map<std::string, std::vector<MapEntry>> entries;
  // List and text: element order; payloads index `values` (list) or `chars` (text).
  std::unique_ptr<Sequence> sequence;
  std::vector<Slot> values;
  Utf8Text chars;
};

// 64 bytes: the history keeps one per change at hand (the latest ones, see
// `fold_history_if_due`).
struct ChangeRecord {
  ChangeHash hash;
  // The change's encoding minus its leading part (magic, version, author, and for version 1
  // the dependency hashes), which is rebuilt from `author`, `version` and the dependencies.
  BytePool::Place place;
  std::uint64_t last_counter = 0;  // greatest op id counter of the change
  std::uint32_t size = 0;
  std::uint32_t author = 0;
  // Where the dependencies' positions start in the pool; a single dependency (the usual
  // case) is kept here itself.
  std::uint32_t deps_begin = 0;
  std::uint32_t deps_count : 24 = 0;  // at most `max_dependency_count`
  std::uint32_t version : 8 = change_version_compact;
};
static_assert(sizeof(ChangeRecord) == 64, "change records fill their chunks exactly");

class DocumentState {
 public:
  explicit DocumentState(const ActorId& actor);

  ActorTable actors;
  std::uint32_t self = 0;

  // Objects.
  Object* object(const OpId& id);
  const Object* object(const OpId& id) const;
  std::optional<OpId> to_op_id(const ObjectId& id) const;
  ObjectId to_object_id(const OpId& id) const;
  std::size_t object_count() const { return objects_.size(); }

  // Local edits: applies `op` with the next id(s) as part of the pending change.
  OpId apply_local(Op op);
  bool has_pending() const { return !pending_.ops.empty(); }
  std::optional<ChangeHash> commit();

  // Remote and loaded changes. `receive` applies a decoded change whose dependencies are
  // known, else keeps it waiting on the first one it lacks; applying a change wakes the
  // changes waiting on it, so delivery order never costs more than a lookup per dependency.
  // An invalid ready change is dropped with an error.
  std::expected<void, std::string> receive(const Change& change,
                                           std::span<const std::uint8_t> bytes);
  // Applies a change whose dependencies are recorded at `dep_positions` (in the order the
  // change names them); an error when the change is invalid.
  std::expected<void, std::string> apply_resolved(const Change& change,
                                                  std::span<const std::uint8_t> bytes,
                                                  const ChangeHash& hash,
                                                  std::span<const std::uint32_t> dep_positions);
  std::size_t waiting() const { return waiting_count_; }
  // How a version 2 change names the recorded change at `position`.
  Dependency dependency_on(std::uint32_t position);

  // History. A document opened from a saved state holds its first `deferred_` changes only
  // as saved bytes until one is needed: then they are read (`load_history`).
  std::size_t history_size() const { return deferred_ + changes_.size(); }
  const ChangeRecord& record(std::size_t index);
  std::vector<std::uint8_t> change_bytes(std::size_t index);
  std::span<const std::uint32_t> deps_of(std::size_t index);
  std::vector<ChangeHash> heads() const;
  // History positions of the heads, with their records.
  std::vector<std::pair<std::uint32_t, ChangeRecord>> head_records() const;
  std::vector<std::size_t> missing_from(std::span<const ChangeHash> since);

  // Opening from a saved state.
  const std::vector<std::unique_ptr<Object>>& objects() const { return objects_; }
  Object* add_object(ObjectKind kind, const OpId& id) { return create_object(kind, id); }
  std::uint64_t max_counter() const { return max_counter_; }
  // Each actor's latest change, with its history position.
  std::vector<std::pair<std::uint32_t, ChangeRecord>> latest_records() const;
  // Defers the first `count` changes, held by `history` and led to by `heads`; `latest` are
  // each actor's latest change. Their records stay at hand: new changes name them. Pre: the
  // objects hold the changes' effect; no change recorded.
  void defer_history(SavedHistory history, std::uint32_t count,
                     std::vector<std::pair<std::uint32_t, ChangeRecord>> heads,
                     std::vector<std::pair<std::uint32_t, ChangeRecord>> latest,
                     std::uint64_t max_counter);
  // The saved form of the first `saved_history().count()` changes: what the document was
  // opened from or last saved as (kept after the history is read, so a save appends to it).
  SavedHistory& saved_history() { return saved_; }
  // Keeps the records of the latest `records_kept` to `records_kept + records_folded` changes
  // at hand, the rest in the saved history: once more are at hand, the oldest are appended to
  // it (`extend_saved_history`) and their records dropped, to be read back as a deferred
  // history is when one is needed. Most new changes name only the latest ones, which stay.
  void fold_history_if_due();
  // Drops the records of the changes before history position `end`, keeping at hand those of
  // the heads and each actor's latest change among them, and of the heads of the changes
  // before `end`. Pre: the saved history holds every change before `end`; `end` less the
  // deferred count is a multiple of `record_chunk`, at most the records at hand.
  void release_records(std::uint32_t end);
  // The current state as last saved or opened (see saved_history.h).
  SavedState& saved_state() { return saved_state_; }
  // Reads the deferred changes; false when they cannot be read (they stay deferred and
  // unreachable: exports leave them out, changes naming them wait).
  bool load_history();
  // Records a change of the history without applying it: its effect is already in the
  // objects. Checked as `apply_resolved` checks, minus the ops.
  std::expected<void, std::string> record_loaded(const Change& change,
                                                 std::span<const std::uint8_t> bytes,
                                                 const ChangeHash& hash,
                                                 std::span<const std::uint32_t> dep_positions);
  // The same for a change saved in its encoding `bytes`: an error unless its dependencies are
  // recorded.
  std::expected<void, std::string> record_saved(const Change& change,
                                                std::span<const std::uint8_t> bytes);

 private:
  // A change received before its dependencies, in its encoding. It waits on dependency
  // `lacking` (those before it are recorded), in the list of the changes lacking that one.
  struct Waiting {
    std::size_t offset = 0;  // of its encoding in `waiting_bytes_`
    std::uint32_t size = 0;
    ChangeHash hash;
    std::uint32_t lacking = 0;
    std::uint32_t next = 0;  // the next slot of the list; `no_slot` ends it
  };
  static constexpr std::uint32_t no_slot = 0xFFFFFFFFu;

  struct ChangeHashHash {
    std::size_t operator()(const ChangeHash& hash) const {
      std::size_t key = 0;
      std::memcpy(&key, hash.bytes.data(), sizeof key);
      return key;
    }
  };

  // Consecutive history positions holding changes of one actor.
  struct ActorRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  void apply_op(const Op& op, const OpId& id);
  std::expected<void, std::string> validate(const Change& change) const;
  Object* create_object(ObjectKind kind, const OpId& id);
  std::optional<std::uint32_t> find_change(const ChangeHash& hash);
  std::optional<std::uint32_t> find_at_hand_by_hash(const ChangeHash& hash);
  // The change of `actor` whose greatest op counter is `counter`.
  std::optional<std::uint32_t> find_by_counter(std::uint32_t actor, std::uint64_t counter);
  std::optional<std::uint32_t> find_loaded_by_counter(std::uint32_t actor,
                                                      std::uint64_t counter) const;
  // As `find_by_counter`, without reading a deferred history.
  std::optional<std::uint32_t> find_at_hand(std::uint32_t actor, std::uint64_t counter) const;
  std::optional<std::uint32_t> find_dependency(const Dependency& dep, std::uint8_t version);
  // Fills `positions` with the history positions of the change's dependencies; false when
  // one is not recorded.
  bool resolve(const Change& change, std::vector<std::uint32_t>& positions);
  bool known(const Change& change, const ChangeHash& hash);
  // The index of the first dependency from `from` on that is not recorded (the dependency
  // count when all are).
  std::uint32_t first_lacking(const Change& change, std::uint32_t from);
  // Keeps a change waiting on its dependency `lacking`; a copy of a change already waiting
  // there is dropped.
  void keep_waiting(const Change& change, std::span<const std::uint8_t> bytes,
                    const ChangeHash& hash, std::uint32_t lacking);
  // The first slot of the list of changes waiting on dependency `lacking` of `change`
  // (`no_slot` for a new list), to be read or set.
  std::uint32_t& waiting_list(const Change& change, std::uint32_t lacking);
  // Takes the list of the changes lacking the recorded change `lacked`; its first slot.
  std::uint32_t take_waiting(const ChangeRecord& lacked);
  // Drops the encodings of woken changes from `waiting_bytes_` once they fill most of it.
  void compact_waiting_bytes();
  // Applies the waiting changes that the change at `position` was the last lack of, and then
  // those that these complete, and so on; the first error found, if any.
  std::expected<void, std::string> wake_waiting(std::uint32_t position);
  // The record at `position`, reading the deferred history when it is there.
  const ChangeRecord& entry(std::uint32_t position);
  const ChangeRecord* pinned(std::uint32_t position) const;
  // Appends a record whose encoding minus its leading part is `body`.
  void append_record(const ChangeHash& hash, std::span<const std::uint8_t> body,
                     std::span<const std::uint32_t> deps, std::uint64_t last_counter,
                     std::uint32_t author, std::uint8_t version);
  // Appends a change whose dependencies (history positions, in the order the change names
  // them) are all recorded.
  void record(const ChangeHash& hash, std::span<const std::uint8_t> bytes,
              std::span<const std::uint32_t> deps, std::uint64_t last_counter, std::uint32_t author,
              std::uint8_t version);
  bool try_merge_pending(const Op& op);

  std::vector<std::unique_ptr<Object>> objects_;
  std::unordered_map<OpId, std::uint32_t, OpIdHash> object_index_;
  mutable const Object* last_object_ = nullptr;  // objects never move nor go away
  std::uint64_t max_counter_ = 0;

  Change pending_;
  std::vector<std::uint8_t> encoded_;  // the last local change's encoding, storage reused

  static constexpr std::size_t record_chunk = 1024;
  static constexpr std::size_t records_kept = 4 * record_chunk;
  static constexpr std::size_t records_folded = 8 * record_chunk;

  // The changes from history position `deferred_` on.
  ChunkedVector<ChangeRecord, record_chunk> changes_;
  std::vector<std::uint32_t> dep_pool_;
  BytePool byte_pool_;
  // Deferred history: the records of its heads and of each actor's latest change (what new
  // changes name); its changes are in `saved_`.
  std::uint32_t deferred_ = 0;
  SavedHistory saved_;
  SavedState saved_state_;
  std::vector<std::pair<std::uint32_t, ChangeRecord>> pinned_;
  std::vector<ChangeHash> deferred_heads_;  // sorted
  bool deferred_unreadable_ = false;
  // Built on the first lookup and caught up on later ones: a writer that only edits locally
  // never pays for it.
  ChangeIndex hash_index_;
  std::size_t indexed_ = 0;
  std::vector<std::uint32_t> heads_;
  // The recorded changes of each actor in counter order, by actor index, as runs of
  // positions: a writer typing alone has one run, however long its history.
  std::vector<std::vector<ActorRun>> actor_runs_;
  // The greatest op counter of each actor's changes, deferred ones included.
  std::vector<std::uint64_t> actor_last_;
  // Changes whose dependencies have not all arrived, in slots (the free ones listed), and the
  // first slot of the list of each dependency lacked: by author and counter (version 2) or
  // by hash (version 1).
  std::vector<Waiting> waiting_;
  std::vector<std::uint32_t> free_slots_;
  std::size_t waiting_count_ = 0;
  // The encodings of the waiting changes, and of woken ones until it is compacted.
  std::vector<std::uint8_t> waiting_bytes_;
  std::size_t waiting_bytes_live_ = 0;
  LackedIndex lacking_by_counter_;
  std::unordered_map<ChangeHash, std::uint32_t, ChangeHashHash> lacking_by_hash_;
  Change woken_;                         // decoding target of woken changes, storage reused
  std::vector<std::uint32_t> resolved_;  // storage reused by `receive`
};

}  // namespace crdt::detail
