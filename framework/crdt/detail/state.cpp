/*
 * Holds a document's objects together with the history of changes that produced them. Local ops
 * are applied at once and gathered into a pending change, merged with the last op when they
 * continue it, until `commit` encodes, hashes and records it with the current heads as
 * dependencies. Changes from elsewhere are resolved to history positions, checked against
 * dependency and actor counters, validated, and then applied and recorded. History positions below
 * `deferred_` live only in a saved form, with a few records pinned at hand; `load_history` reads
 * them back on demand, and `fold_history_if_due` moves older records out once enough build up.
 */
#include "framework/crdt/detail/state.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/crdt/detail/current_state.h"
#include "framework/crdt/detail/save.h"

namespace crdt::detail {

// Actor numbers index `actor_last_` and `actor_runs_`. The root map's id {0, 0} is what `to_op_id`
// gives for the root's object id.
DocumentState::DocumentState(const ActorId& actor) {
  self = actors.intern(actor);
  create_object(ObjectKind::Map, OpId{0, 0});
}

Object* DocumentState::create_object(ObjectKind kind, const OpId& id) {
  // The index takes the position before the push, which is where the new object lands.
  object_index_.emplace(id, static_cast<std::uint32_t>(objects_.size()));
  objects_.push_back(std::make_unique<Object>(kind, id, actors));
  return objects_.back().get();
}

Object* DocumentState::object(const OpId& id) {
  return const_cast<Object*>(std::as_const(*this).object(id));
}

const Object* DocumentState::object(const OpId& id) const {
  // Edits and changes mostly touch the object touched last (the text being typed).
  if (last_object_ != nullptr && last_object_->id == id) {
    return last_object_;
  }
  auto found = object_index_.find(id);
  if (found == object_index_.end()) {
    return nullptr;
  }
  // `last_object_` is mutable, so this const lookup can still cache its answer.
  last_object_ = objects_[found->second].get();
  return last_object_;
}

std::optional<OpId> DocumentState::to_op_id(const ObjectId& id) const {
  // Counter 0 names only the root, and only with the default actor id; any other actor with
  // counter 0 names no object.
  if (id.counter == 0) {
    return id.actor == ActorId{} ? std::optional<OpId>(OpId{0, 0}) : std::nullopt;
  }
  // An actor that was never interned yields none, so no object can carry its id.
  auto actor = actors.find(id.actor);
  if (!actor) {
    return std::nullopt;
  }
  return OpId{id.counter, *actor};
}

ObjectId DocumentState::to_object_id(const OpId& id) const {
  return ObjectId{id.counter, actors.at(id.actor)};
}

void DocumentState::apply_op(const Op& op, const OpId& id) {
  Object* target = object(op.object);
  // An object value creates the object under the op's own id and stores that id in the slot; a
  // scalar is stored as it is.
  auto make_slot = [&]() -> Slot {
    if (const auto* kind = std::get_if<ObjectKind>(&op.value)) {
      create_object(*kind, id);
      return id;
    }
    return std::get<Scalar>(op.value);
  };
  switch (op.action) {
    case OpAction::Put:
    case OpAction::DeleteKey: {
      // Entries the op names as predecessors are dropped first. The rest stay greatest id first: a
      // new entry goes before the first one less than it, so with entries 9 and 4 an id of 6 goes
      // between them.
      auto& entries = target->entries[op.key];
      std::erase_if(entries, [&](const MapEntry& entry) {
        return std::find(op.pred.begin(), op.pred.end(), entry.id) != op.pred.end();
      });
      if (op.action == OpAction::Put) {
        Slot slot = make_slot();
        auto position = std::find_if(entries.begin(), entries.end(), [&](const MapEntry& entry) {
          return actors.less(entry.id, id);
        });
        entries.insert(position, MapEntry{id, std::move(slot)});
      } else if (entries.empty()) {
        target->entries.erase(op.key);
      }
      break;
    }
    case OpAction::Insert: {
      Slot slot = make_slot();
      // The payload is the index the value takes in `values`, read before the push. InsertText
      // likewise uses the current size of `chars` as its first payload.
      auto payload = static_cast<std::uint32_t>(target->values.size());
      target->values.push_back(std::move(slot));
      target->sequence->integrate(op.reference, id, 1, payload);
      break;
    }
    case OpAction::InsertText: {
      auto payload = static_cast<std::uint32_t>(target->chars.size());
      // Valid UTF-8: checked when the op was made or decoded.
      target->chars.append(op.text);
      target->sequence->integrate(op.reference, id, op.count, payload);
      break;
    }
    case OpAction::Erase:
      target->sequence->erase(op.reference, op.count);
      break;
  }
}

// Called after the op was applied but before `max_counter_` advances, so `max_counter_` is still
// the last id of the pending op list. Text typed right after that id extends the last InsertText:
// "ab" at 5..6 followed by "c" after {6, self} becomes "abc" with count 3.
bool DocumentState::try_merge_pending(const Op& op) {
  if (pending_.ops.empty()) {
    return false;
  }
  Op& last = pending_.ops.back();
  if (last.action != op.action || !(last.object == op.object)) {
    return false;
  }
  if (op.action == OpAction::InsertText && op.reference == OpId{max_counter_, self}) {
    last.text += op.text;
    last.count += op.count;
    return true;
  }
  // Two erases of one actor's elements merge when their ranges touch. A range ending where the
  // last begins (backspace) moves its start back, so 7 count 3 before 10 count 3 gives 7 count 6.
  // A range starting where the last ends (forward delete) lengthens it.
  if (op.action == OpAction::Erase && last.reference.actor == op.reference.actor) {
    if (op.reference.counter + op.count == last.reference.counter) {
      last.reference = op.reference;
      last.count += op.count;
      return true;
    }
    if (last.reference.counter + last.count == op.reference.counter) {
      last.count += op.count;
      return true;
    }
  }
  return false;
}

OpId DocumentState::apply_local(Op op) {
  if (pending_.ops.empty()) {
    pending_.author = self;
    // The pending change's ids start after every id this state knows.
    pending_.start = max_counter_ + 1;
  }
  OpId id{max_counter_ + 1, self};
  apply_op(op, id);
  bool merged = try_merge_pending(op);
  // A merged erase takes no id of its own; every other op takes its width.
  if (!(merged && op.action == OpAction::Erase)) {
    // Changes are read back by summing op widths from `start`, as `apply_resolved` does, so the
    // counter must advance exactly as the stored op list counts.
    max_counter_ += op.width();
  }
  if (!merged) {
    pending_.ops.push_back(std::move(op));
  }
  return id;
}

std::optional<ChangeHash> DocumentState::commit() {
  if (pending_.ops.empty()) {
    return std::nullopt;
  }
  // The dependencies are the current heads, sorted by `dependency_less` so the encoded order does
  // not depend on the order in which heads were recorded.
  std::vector<std::uint32_t> deps = heads_;
  std::sort(deps.begin(), deps.end(), [this](std::uint32_t left, std::uint32_t right) {
    return dependency_less(dependency_on(left), dependency_on(right), actors);
  });
  pending_.version = change_version_compact;
  pending_.deps.clear();
  for (std::uint32_t dep : deps) {
    pending_.deps.push_back(dependency_on(dep));
  }
  // `encoded_` is a member buffer reused by every commit; `record` keeps only its body, without
  // the header.
  encode_change(pending_, actors, encoded_);
  ChangeHash hash = hash_bytes(encoded_);
  record(hash, encoded_, deps, max_counter_, self, change_version_compact);
  // Cleared, not replaced: the next change reuses the storage.
  pending_.ops.clear();
  pending_.deps.clear();
  fold_history_if_due();
  return hash;
}

// A compact dependency holds the first `dependency_check_size` bytes of the hash plus the author
// and last counter. `find_dependency` looks it up by counter and checks it by hash prefix.
Dependency DocumentState::dependency_on(std::uint32_t position) {
  const ChangeRecord& named = entry(position);
  Dependency dep;
  std::copy_n(named.hash.bytes.begin(), dependency_check_size, dep.hash.bytes.begin());
  dep.actor = named.author;
  dep.counter = named.last_counter;
  return dep;
}

// A linear scan, since `pinned_` holds only head records and actors' latest records.
const ChangeRecord* DocumentState::pinned(std::uint32_t position) const {
  for (const auto& [at, head] : pinned_) {
    if (at == position) {
      return &head;
    }
  }
  return nullptr;
}

// Positions from `deferred_` on are at `changes_[position - deferred_]`; below it, only pinned
// records are at hand without loading.
const ChangeRecord& DocumentState::entry(std::uint32_t position) {
  if (position >= deferred_) {
    return changes_[position - deferred_];
  }
  if (const ChangeRecord* head = pinned(position)) {
    return *head;
  }
  // Other deferred positions come only from dependency lists and lookups of the history,
  // which read it first; should reading have failed, the head record stands in.
  load_history();
  return position >= deferred_ ? changes_[position - deferred_] : pinned_.front().second;
}

std::optional<std::uint32_t> DocumentState::find_at_hand(std::uint32_t actor,
                                                         std::uint64_t counter) const {
  // Searches only pinned and loaded records and never reads the deferred history. A record matches
  // only when its last counter equals `counter` exactly.
  for (const auto& [position, head] : pinned_) {
    if (head.author == actor && head.last_counter == counter) {
      return position;
    }
  }
  return find_loaded_by_counter(actor, counter);
}

std::optional<std::uint32_t> DocumentState::find_by_counter(std::uint32_t actor,
                                                            std::uint64_t counter) {
  if (auto found = find_at_hand(actor, counter)) {
    return found;
  }
  // A successful load puts every change in `changes_` and sets `deferred_` to 0, so the loaded
  // search then covers the whole history.
  if (deferred_ > 0 && load_history()) {
    return find_loaded_by_counter(actor, counter);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> DocumentState::find_loaded_by_counter(std::uint32_t actor,
                                                                   std::uint64_t counter) const {
  if (actor >= actor_runs_.size() || actor_runs_[actor].empty()) {
    return std::nullopt;
  }
  auto last_counter = [this](std::uint32_t position) {
    return changes_[position - deferred_].last_counter;
  };
  // Each run is a stretch `{first, count}` of consecutive history positions by this author, read
  // through `changes_`; `release_records` trims runs below the new `deferred_`.
  const auto& runs = actor_runs_[actor];
  // Most often the actor's latest change: a writer's next change depends on its previous.
  const ActorRun& latest = runs.back();
  if (last_counter(latest.first + latest.count - 1) == counter) {
    return latest.first + latest.count - 1;
  }
  // Counters grow along an actor's runs and along the positions of a run.
  auto run = std::lower_bound(runs.begin(), runs.end(), counter,
                              [&](const ActorRun& entry, std::uint64_t wanted) {
                                return last_counter(entry.first + entry.count - 1) < wanted;
                              });
  if (run == runs.end()) {
    return std::nullopt;
  }
  // Example: the run found covers positions 9..11 with last counters 8, 10 and 12, and `counter`
  // is 10. Middle 10 holds 10, so high becomes 10; middle 9 holds 8, so low becomes 10, and
  // position 10 is the answer.
  std::uint32_t low = run->first;
  std::uint32_t high = run->first + run->count;
  while (low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    if (last_counter(middle) < counter) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // A counter that falls inside a change, rather than at its end, matches no position.
  if (low == run->first + run->count || last_counter(low) != counter) {
    return std::nullopt;
  }
  return low;
}

std::optional<std::uint32_t> DocumentState::find_dependency(const Dependency& dep,
                                                            std::uint8_t version) {
  // Changes of the hashed version name dependencies by full hash. Others name an author and last
  // counter, which must match the stored hash's prefix.
  if (version == change_version_hashed_deps) {
    return find_change(dep.hash);
  }
  auto position = find_by_counter(dep.actor, dep.counter);
  if (!position ||
      !std::equal(dep.hash.bytes.begin(), dep.hash.bytes.begin() + dependency_check_size,
                  entry(*position).hash.bytes.begin())) {
    return std::nullopt;
  }
  return position;
}

bool DocumentState::resolve(const Change& change, std::vector<std::uint32_t>& positions) {
  // `positions` keeps the dependencies' order, and the first unknown dependency fails the whole
  // change.
  positions.clear();
  for (const Dependency& dep : change.deps) {
    auto position = find_dependency(dep, change.version);
    if (!position) {
      return false;
    }
    positions.push_back(*position);
  }
  return true;
}

bool DocumentState::known(const Change& change, const ChangeHash& hash) {
  // Example: a change starting at 10 with width 3 ends at 12, so an author whose latest counter is
  // 11 or less has not seen it.
  std::uint64_t last = change.start + change.width() - 1;
  // A change newer than every change of its author is the usual case: no search.
  if (change.author >= actor_last_.size() || actor_last_[change.author] < last) {
    return false;
  }
  // Counters up to the actor's latest belong to a recorded change, or to a change that reuses
  // them and would be refused. While the history is deferred, a change found nowhere at hand
  // is one of those and is taken as known (a reuse is then dropped without an error) rather
  // than reading the whole history: opening a folder meets many such changes in other logs.
  auto position =
      deferred_ > 0 ? find_at_hand(change.author, last) : find_by_counter(change.author, last);
  if (!position) {
    return deferred_ > 0;
  }
  // A change found at that counter but with another hash reuses ids, so it is not known, and it
  // fails the reuse check of `apply_resolved`.
  return entry(*position).hash == hash;
}

std::optional<std::uint32_t> DocumentState::find_change(const ChangeHash& hash) {
  for (const auto& [position, head] : pinned_) {
    if (head.hash == hash) {
      return position;
    }
  }
  // The changes at hand first: a peer a little behind names recent ones.
  if (auto found = find_at_hand_by_hash(hash); found || deferred_ == 0 || !load_history()) {
    return found;
  }
  return find_at_hand_by_hash(hash);
}

std::optional<std::uint32_t> DocumentState::find_at_hand_by_hash(const ChangeHash& hash) {
  // Positions in the index count from `deferred_`.
  auto hash_at = [this](std::uint32_t local) { return changes_[local].hash; };
  // Only records appended since the last call are inserted. `release_records` and `load_history`
  // reset the index because local positions shift.
  for (; indexed_ < changes_.size(); ++indexed_) {
    hash_index_.insert(changes_[indexed_].hash, static_cast<std::uint32_t>(indexed_), hash_at);
  }
  auto local = hash_index_.find(hash, hash_at);
  return local ? std::optional(*local + deferred_) : std::nullopt;
}

void DocumentState::record(const ChangeHash& hash, std::span<const std::uint8_t> bytes,
                           std::span<const std::uint32_t> deps, std::uint64_t last_counter,
                           std::uint32_t author, std::uint8_t version) {
  // `actor_last_` grows on demand and is indexed by actor number.
  if (actor_last_.size() <= author) {
    actor_last_.resize(author + 1, 0);
  }
  actor_last_[author] = std::max(actor_last_[author], last_counter);
  // The dependencies stop being heads and the new change becomes one. Its position is
  // `history_size()` before the append.
  for (std::uint32_t dep : deps) {
    std::erase(heads_, dep);
  }
  heads_.push_back(static_cast<std::uint32_t>(history_size()));
  // Only the body is stored; `change_bytes` rebuilds the header from the author and dependencies.
  append_record(hash, bytes.subspan(change_header_size(version, deps.size())), deps, last_counter,
                author, version);
}

void DocumentState::append_record(const ChangeHash& hash, std::span<const std::uint8_t> body,
                                  std::span<const std::uint32_t> deps, std::uint64_t last_counter,
                                  std::uint32_t author, std::uint8_t version) {
  auto position = static_cast<std::uint32_t>(history_size());
  if (actor_runs_.size() <= author) {
    actor_runs_.resize(author + 1);
  }
  auto& runs = actor_runs_[author];
  // A change right after the author's last run extends that run, so an actor writing several
  // changes in a row stays one run.
  if (!runs.empty() && runs.back().first + runs.back().count == position) {
    ++runs.back().count;
  } else {
    runs.push_back({position, 1});
  }
  ChangeRecord added;
  added.hash = hash;
  added.version = version;
  added.place = byte_pool_.append(body);
  added.size = static_cast<std::uint32_t>(body.size());
  added.author = author;
  added.deps_count = static_cast<std::uint32_t>(deps.size());
  added.last_counter = last_counter;
  // A single dependency is stored in `deps_begin` itself, with no pool entry. Any other count,
  // zero included, points into `dep_pool_`.
  if (deps.size() == 1) {
    added.deps_begin = deps[0];
  } else {
    added.deps_begin = static_cast<std::uint32_t>(dep_pool_.size());
    dep_pool_.insert(dep_pool_.end(), deps.begin(), deps.end());
  }
  changes_.push_back(added);
}

// Checks a change's ops against the state without changing it, tracking only what the change
// itself adds: the objects it creates, under the creating op's id, and the elements it inserts.
// Ids are assigned as when applying, from `change.start` onward, with each op advancing by its
// width.
std::expected<void, std::string> DocumentState::validate(const Change& change) const {
  struct Inserted {
    OpId object;
    OpId first;
    std::uint32_t count;
  };
  std::unordered_map<OpId, ObjectKind, OpIdHash> created;
  // Most changes are one op, which needs no list of its own insertions.
  std::vector<Inserted> inserted;
  if (change.ops.size() > 1) {
    inserted.reserve(change.ops.size());
  }
  auto kind_of = [&](const OpId& id) -> std::optional<ObjectKind> {
    if (const Object* existing = object(id)) {
      return existing->kind;
    }
    auto found = created.find(id);
    return found == created.end() ? std::nullopt : std::optional(found->second);
  };
  // Each element of the range exists already or was inserted earlier in this change (a run
  // of typing may continue across changes, so one range can span both).
  auto element_exists = [&](const OpId& object_id, const OpId& first, std::uint32_t count) {
    const Object* existing = object(object_id);
    for (std::uint64_t counter = first.counter; counter < first.counter + count; ++counter) {
      OpId element{counter, first.actor};
      if (existing != nullptr && existing->sequence->contains(element)) {
        continue;
      }
      bool inserted_here =
          std::any_of(inserted.begin(), inserted.end(), [&](const Inserted& entry) {
            return entry.object == object_id && entry.first.actor == element.actor &&
                   entry.first.counter <= counter && counter < entry.first.counter + entry.count;
          });
      if (!inserted_here) {
        return false;
      }
    }
    return true;
  };
  OpId id{change.start, change.author};
  for (const Op& op : change.ops) {
    auto kind = kind_of(op.object);
    if (!kind) {
      return std::unexpected("change refers to an unknown object");
    }
    bool creates = std::holds_alternative<ObjectKind>(op.value) &&
                   (op.action == OpAction::Put || op.action == OpAction::Insert);
    if (creates) {
      if (kind_of(id)) {
        return std::unexpected("change creates an object that exists");
      }
      created.emplace(id, std::get<ObjectKind>(op.value));
    }
    switch (op.action) {
      case OpAction::Put:
      case OpAction::DeleteKey:
        if (*kind != ObjectKind::Map) {
          return std::unexpected("change puts a key into an object that is not a map");
        }
        break;
      case OpAction::Insert:
      case OpAction::InsertText: {
        ObjectKind wanted = op.action == OpAction::Insert ? ObjectKind::List : ObjectKind::Text;
        if (*kind != wanted) {
          return std::unexpected("change inserts into an object of another kind");
        }
        // An origin at or above the op's own id would be this op's element or a later one. Lower
        // origins must exist already or earlier in the change.
        if (!(op.reference == sequence_head) &&
            (op.reference.counter >= id.counter || !element_exists(op.object, op.reference, 1))) {
          return std::unexpected("change inserts after an unknown element");
        }
        // A single-op change cannot reference its own insertion, so its list stays empty.
        if (change.ops.size() > 1) {
          inserted.push_back({op.object, id, op.width()});
        }
        break;
      }
      case OpAction::Erase:
        if (*kind == ObjectKind::Map) {
          return std::unexpected("change erases elements of a map");
        }
        if (!element_exists(op.object, op.reference, op.count)) {
          return std::unexpected("change erases unknown elements");
        }
        break;
    }
    id.counter += op.width();
  }
  return {};
}

std::expected<void, std::string> DocumentState::apply_resolved(
    const Change& change, std::span<const std::uint8_t> bytes, const ChangeHash& hash,
    std::span<const std::uint32_t> dep_positions) {
  // Example: dependencies ending at 7 and 12 need a start of 13 or more. Every check runs before
  // any op is applied, so a refused change leaves the state unchanged.
  std::uint64_t dep_counter = 0;
  for (std::uint32_t position : dep_positions) {
    dep_counter = std::max(dep_counter, entry(position).last_counter);
  }
  if (change.start <= dep_counter) {
    return std::unexpected("change counter does not follow its dependencies");
  }
  // An actor's changes follow each other, so fresh ids never collide with its earlier ones.
  if (change.author < actor_last_.size() && change.start <= actor_last_[change.author]) {
    return std::unexpected("change reuses operation ids of its actor");
  }
  if (auto valid = validate(change); !valid) {
    return valid;
  }
  OpId id{change.start, change.author};
  for (const Op& op : change.ops) {
    apply_op(op, id);
    id.counter += op.width();
  }
  // Example: start 10 with ops of width 3 and 1 gives ids 10..12 and 13, so `last` is 13.
  std::uint64_t last = id.counter - 1;
  max_counter_ = std::max(max_counter_, last);
  record(hash, bytes, dep_positions, last, change.author, change.version);
  return {};
}

// Runs the same counter checks as `apply_resolved`, but validates and applies no op; only the
// history record is made.
std::expected<void, std::string> DocumentState::record_loaded(
    const Change& change, std::span<const std::uint8_t> bytes, const ChangeHash& hash,
    std::span<const std::uint32_t> dep_positions) {
  std::uint64_t dep_counter = 0;
  for (std::uint32_t position : dep_positions) {
    dep_counter = std::max(dep_counter, entry(position).last_counter);
  }
  if (change.start <= dep_counter) {
    return std::unexpected("change counter does not follow its dependencies");
  }
  if (change.author < actor_last_.size() && change.start <= actor_last_[change.author]) {
    return std::unexpected("change reuses operation ids of its actor");
  }
  std::uint64_t last = change.start + change.width() - 1;
  max_counter_ = std::max(max_counter_, last);
  record(hash, bytes, dep_positions, last, change.author, change.version);
  return {};
}

std::expected<void, std::string> DocumentState::record_saved(const Change& change,
                                                             std::span<const std::uint8_t> bytes) {
  // Saved changes follow their dependencies, so each dependency must already be recorded.
  // `resolved_` is a member buffer reused across calls.
  if (!resolve(change, resolved_)) {
    return std::unexpected("a saved change names a change saved after it");
  }
  return record_loaded(change, bytes, hash_bytes(bytes), resolved_);
}

// Sets up a state whose first `count` history positions stay in `history`. Its heads become
// `heads_` and, as sorted hashes, `deferred_heads_`, which `load_history` checks the read history
// against. Each actor's latest record is pinned as well, and `actor_last_` is rebuilt from pinned
// records alone, sized by the actor count.
void DocumentState::defer_history(SavedHistory history, std::uint32_t count,
                                  std::vector<std::pair<std::uint32_t, ChangeRecord>> heads,
                                  std::vector<std::pair<std::uint32_t, ChangeRecord>> latest,
                                  std::uint64_t max_counter) {
  saved_ = std::move(history);
  deferred_ = count;
  heads_.clear();
  pinned_ = std::move(heads);
  deferred_heads_.clear();
  for (const auto& [position, head] : pinned_) {
    heads_.push_back(position);
    deferred_heads_.push_back(head.hash);
  }
  std::sort(deferred_heads_.begin(), deferred_heads_.end());
  for (const auto& [position, record] : latest) {
    if (pinned(position) == nullptr) {
      pinned_.emplace_back(position, record);
    }
  }
  actor_last_.assign(actors.size(), 0);
  for (const auto& [position, record] : pinned_) {
    actor_last_[record.author] = std::max(actor_last_[record.author], record.last_counter);
  }
  max_counter_ = max_counter;
}

void DocumentState::fold_history_if_due() {
  // An unreadable deferred history could not be read back with the folded changes.
  if (changes_.size() < records_kept + records_folded || deferred_unreadable_) {
    return;
  }
  // Whole chunks of `record_chunk` records fold, and at least `records_kept` stay loaded. For
  // instance, with a chunk of 64, a keep of 100 and 300 records, 192 records fold.
  auto end = static_cast<std::uint32_t>(
      deferred_ + (changes_.size() - records_kept) / record_chunk * record_chunk);
  // The records are still in memory here; `release_records` drops them right after.
  extend_saved_history(*this, end);
  release_records(end);
}

// Drops records before `end` from memory and pins what is still needed without them: the heads of
// the prefix up to `end` for `load_history` to check, the current heads, and each actor's latest
// record.
void DocumentState::release_records(std::uint32_t end) {
  auto at_hand = [this](std::uint32_t position) -> const ChangeRecord& {
    return position >= deferred_ ? changes_[position - deferred_] : *pinned(position);
  };
  // The heads of the changes before `end`: those before `deferred_` (kept at hand) and the
  // released ones that no released change names.
  std::vector<bool> named(end - deferred_, false);
  std::vector<std::uint32_t> named_deferred;
  for (std::uint32_t position = deferred_; position < end; ++position) {
    for (std::uint32_t dep : deps_of(position)) {
      if (dep >= deferred_) {
        named[dep - deferred_] = true;
      } else {
        named_deferred.push_back(dep);
      }
    }
  }
  std::vector<std::uint32_t> keep;
  for (const auto& [position, record] : pinned_) {
    bool deferred_head = std::binary_search(deferred_heads_.begin(), deferred_heads_.end(),
                                            record.hash);
    if (deferred_head && std::find(named_deferred.begin(), named_deferred.end(), position) ==
                             named_deferred.end()) {
      keep.push_back(position);
    }
  }
  for (std::uint32_t position = deferred_; position < end; ++position) {
    if (!named[position - deferred_]) {
      keep.push_back(position);
    }
  }
  std::vector<ChangeHash> prefix_heads;
  for (std::uint32_t position : keep) {
    prefix_heads.push_back(at_hand(position).hash);
  }
  std::sort(prefix_heads.begin(), prefix_heads.end());
  // What new changes name: the heads and each actor's latest change.
  for (std::uint32_t head : heads_) {
    if (head < end) {
      keep.push_back(head);
    }
  }
  // `latest_records` runs while `deferred_` and `changes_` are unchanged, so its lookups still see
  // the records being released.
  for (const auto& [position, record] : latest_records()) {
    if (position < end) {
      keep.push_back(position);
    }
  }
  // A position can be several of these at once, but it is pinned only once.
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  std::vector<std::pair<std::uint32_t, ChangeRecord>> pins;
  for (std::uint32_t position : keep) {
    pins.emplace_back(position, at_hand(position));
  }

  // The records kept move their dependency lists to a new pool.
  std::vector<std::uint32_t> dep_pool;
  // Only records from local index `end - deferred_` on stay; single-dependency records carry
  // theirs inline and need no copy.
  for (std::size_t local = end - deferred_; local < changes_.size(); ++local) {
    ChangeRecord& kept = changes_[local];
    if (kept.deps_count != 1) {
      auto deps = std::span<const std::uint32_t>(dep_pool_).subspan(kept.deps_begin,
                                                                     kept.deps_count);
      kept.deps_begin = static_cast<std::uint32_t>(dep_pool.size());
      dep_pool.insert(dep_pool.end(), deps.begin(), deps.end());
    }
  }
  dep_pool_ = std::move(dep_pool);
  changes_.drop_front(end - deferred_);
  // With no record left, the whole byte pool is released.
  byte_pool_.release_before(changes_.size() > 0 ? changes_[0].place : byte_pool_.end());
  for (auto& runs : actor_runs_) {
    auto first_kept = std::find_if(runs.begin(), runs.end(), [end](const ActorRun& run) {
      return run.first + run.count > end;
    });
    runs.erase(runs.begin(), first_kept);
    // A run that straddles `end` is trimmed: run {8, 5} with end 10 becomes {10, 3}.
    if (!runs.empty() && runs.front().first < end) {
      runs.front().count -= end - runs.front().first;
      runs.front().first = end;
    }
  }
  // Local positions shift after the drop, so the hash index is rebuilt from empty on the next
  // lookup.
  hash_index_ = ChangeIndex{};
  indexed_ = 0;
  pinned_ = std::move(pins);
  deferred_heads_ = std::move(prefix_heads);
  deferred_ = end;
}

std::vector<std::pair<std::uint32_t, ChangeRecord>> DocumentState::latest_records() const {
  std::vector<std::pair<std::uint32_t, ChangeRecord>> out;
  // Actors with a last counter of 0 have recorded nothing; an actor whose latest change is not at
  // hand is left out.
  for (std::uint32_t actor = 0; actor < actor_last_.size(); ++actor) {
    if (actor_last_[actor] == 0) {
      continue;
    }
    if (auto position = find_at_hand(actor, actor_last_[actor])) {
      out.emplace_back(
          *position, *position >= deferred_ ? changes_[*position - deferred_] : *pinned(*position));
    }
  }
  return out;
}

// Reads the deferred changes into a separate state and checks them against what was kept at hand.
// It then appends this state's own records to that state and takes over its storage. A failure
// marks the history unreadable for good, so later calls fail at once.
bool DocumentState::load_history() {
  if (deferred_ == 0) {
    return true;
  }
  if (deferred_unreadable_) {
    return false;
  }
  auto layout = base_text_layout(*this, saved_);
  std::sort(layout.begin(), layout.end(), base_text_less);
  auto loaded = load_history_records(saved_, deferred_, actors, actors.at(self), layout);
  // The read history must fill exactly the deferred positions.
  if (!loaded || (*loaded)->history_size() != deferred_) {
    deferred_unreadable_ = true;
    return false;
  }
  DocumentState& old = **loaded;
  // The deferred history must lead to the heads it was saved with, and hold the records
  // kept at hand for it.
  bool records_agree = true;
  for (const auto& [position, record] : pinned_) {
    records_agree = records_agree && position < deferred_ &&
                    old.changes_[position].hash == record.hash &&
                    old.changes_[position].author == record.author &&
                    old.changes_[position].last_counter == record.last_counter;
  }
  // Both sides are sorted: `heads()` sorts its hashes and `deferred_heads_` is stored sorted.
  if (!records_agree || old.heads() != deferred_heads_) {
    deferred_unreadable_ = true;
    return false;
  }
  // The changes recorded since opening follow the deferred ones at the positions they have.
  for (std::size_t local = 0; local < changes_.size(); ++local) {
    const ChangeRecord& recent = changes_[local];
    auto deps = recent.deps_count == 1 ? std::span<const std::uint32_t>(&recent.deps_begin, 1)
                                       : std::span<const std::uint32_t>(dep_pool_).subspan(
                                             recent.deps_begin, recent.deps_count);
    // Appended in order, each record lands at `deferred_ + local`, the position it already has, so
    // the dependency positions stored elsewhere stay valid.
    old.append_record(recent.hash, byte_pool_.at(recent.place, recent.size), deps,
                      recent.last_counter, recent.author,
                      static_cast<std::uint8_t>(recent.version));
  }
  // The moves come after the appends, which read this state's byte and dependency pools.
  changes_ = std::move(old.changes_);
  dep_pool_ = std::move(old.dep_pool_);
  byte_pool_ = std::move(old.byte_pool_);
  actor_runs_ = std::move(old.actor_runs_);
  hash_index_ = ChangeIndex{};
  indexed_ = 0;
  deferred_ = 0;
  pinned_.clear();
  deferred_heads_.clear();
  return true;
}

const ChangeRecord& DocumentState::record(std::size_t index) {
  return entry(static_cast<std::uint32_t>(index));
}

std::vector<std::uint8_t> DocumentState::change_bytes(std::size_t index) {
  // An empty answer means the deferred history could not be read.
  if (index < deferred_ && !load_history()) {
    return {};
  }
  const ChangeRecord& stored = changes_[index - deferred_];
  auto body = byte_pool_.at(stored.place, stored.size);
  std::vector<std::uint8_t> out;
  // The compact header is the magic byte, the version and the author bytes. Other versions put the
  // sorted dependency hashes in the header.
  if (stored.version == change_version_compact) {
    const ActorId& author = actors.at(stored.author);
    out.reserve(change_header_size(change_version_compact, 0) + body.size());
    out.push_back(change_magic);
    out.push_back(change_version_compact);
    out.insert(out.end(), author.bytes.begin(), author.bytes.end());
  } else {
    std::vector<ChangeHash> deps;
    for (std::uint32_t dep : deps_of(index)) {
      deps.push_back(entry(dep).hash);
    }
    std::sort(deps.begin(), deps.end());
    out = encode_change_header(actors.at(stored.author), deps);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::span<const std::uint32_t> DocumentState::deps_of(std::size_t index) {
  if (index < deferred_ && !load_history()) {
    return {};
  }
  const ChangeRecord& stored = changes_[index - deferred_];
  // Single dependencies are stored inline, as `append_record` writes them.
  if (stored.deps_count == 1) {
    return std::span(&stored.deps_begin, 1);
  }
  return std::span(dep_pool_).subspan(stored.deps_begin, stored.deps_count);
}

std::vector<ChangeHash> DocumentState::heads() const {
  std::vector<ChangeHash> out;
  for (const auto& [position, head] : head_records()) {
    out.push_back(head.hash);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::uint32_t, ChangeRecord>> DocumentState::head_records() const {
  std::vector<std::pair<std::uint32_t, ChangeRecord>> out;
  for (std::uint32_t position : heads_) {
    const ChangeRecord* head =
        position >= deferred_ ? &changes_[position - deferred_] : pinned(position);
    out.emplace_back(position, *head);
  }
  return out;
}

// Answers the history positions of changes not reachable from `since`, in ascending order, so
// dependencies come first. Hashes in `since` unknown here are ignored. An empty `since` answers
// the whole history, which is loaded first.
std::vector<std::size_t> DocumentState::missing_from(std::span<const ChangeHash> since) {
  std::vector<std::size_t> out;
  if (since.empty()) {
    load_history();
    out.resize(history_size());
    for (std::size_t index = 0; index < out.size(); ++index) {
      out[index] = index;
    }
    return out;
  }
  // Walks back from the heads and from `since` together, newest history position first (the
  // history is a topological order). A change reached only from the heads is missing; one
  // reached from `since` is known there, and so are its dependencies. The walk ends when no
  // change reached only from the heads is left: it visits the answer and what is concurrent
  // with it, never the past both sides share.
  enum : std::uint8_t { from_heads = 1, from_since = 2 };
  using Entry = std::pair<std::uint32_t, std::uint8_t>;
  std::vector<Entry> queue;
  std::size_t heads_only = 0;
  // The heap pops the highest position first, and `heads_only` counts queued entries reached only
  // from the heads.
  auto push = [&](std::uint32_t position, std::uint8_t from) {
    queue.emplace_back(position, from);
    std::push_heap(queue.begin(), queue.end());
    heads_only += from == from_heads ? 1 : 0;
  };
  auto pop = [&] {
    std::pop_heap(queue.begin(), queue.end());
    Entry top = queue.back();
    queue.pop_back();
    heads_only -= top.second == from_heads ? 1 : 0;
    return top;
  };
  for (const ChangeHash& hash : since) {
    // A peer's heads are most often this replica's heads too: those need no hash index,
    // whose first use costs a pass over the whole history.
    auto head = std::find_if(heads_.begin(), heads_.end(),
                             [&](std::uint32_t position) { return entry(position).hash == hash; });
    auto index = head != heads_.end() ? std::optional(*head) : find_change(hash);
    if (index) {
      push(*index, from_since);
    }
  }
  for (std::uint32_t head : heads_) {
    push(head, from_heads);
  }
  while (heads_only > 0) {
    auto [position, from] = pop();
    // Every change naming this position has a higher one and was popped before, so all entries for
    // it are queued now and merge here. Example: reached from the heads (1) and from `since` (2)
    // gives 3, which is known there, so its dependencies are pushed as coming from `since`.
    while (!queue.empty() && queue.front().first == position) {
      from |= pop().second;
    }
    if (from == from_heads) {
      out.push_back(position);
    }
    for (std::uint32_t dep : deps_of(position)) {
      push(dep, from == from_heads ? from_heads : from_since);
    }
  }
  // Positions were gathered highest first, so reversing puts the oldest first.
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace crdt::detail
