/*
 * Implements the collaborative document as a thin layer over a shared DocumentState. Each edit
 * looks up its target object by id and kind, builds one operation (put, key delete, insert, erase
 * or text insert), and hands it to `apply_local`. The operation's predecessors or reference
 * position are taken from the object's current state. Reads walk the map entries or the sequence's
 * visible elements and turn stored slots into values. Calls that expose or exchange history commit
 * pending operations first, and several of them then call `fold_history_if_due`.
 */
#include "framework/crdt/document.h"

#include <algorithm>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/detail/named_root.h"
#include "framework/crdt/detail/save.h"
#include "framework/crdt/detail/state.h"
#include "framework/crdt/detail/utf8.h"

namespace crdt {

using detail::DocumentState;
using detail::Object;
using detail::Op;
using detail::OpAction;
using detail::OpId;

namespace {

// Supplies the article-bearing kind name that completes the "object is not ..." error text; "an
// object" covers any value outside the three listed kinds.
const char* kind_name(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Map:
      return "a map";
    case ObjectKind::List:
      return "a list";
    case ObjectKind::Text:
      return "a text";
  }
  return "an object";
}

// The object behind `id` when it is of kind `wanted` (any sequence when `wanted` is none).
std::expected<Object*, std::string> find_object(const DocumentState& state, const ObjectId& id,
                                                std::optional<ObjectKind> wanted) {
  // An id the state cannot translate and an id with no object behind it both produce the same
  // "unknown object counter@actor" error.
  auto op_id = state.to_op_id(id);
  const Object* found = op_id ? state.object(*op_id) : nullptr;
  if (found == nullptr) {
    return std::unexpected("unknown object " + std::to_string(id.counter) + "@" +
                           id.actor.to_hex());
  }
  // With a wanted kind, any other kind fails; with none, only maps are refused, so `length` and
  // `ever_held` accept both lists and texts.
  if (wanted ? found->kind != *wanted : found->kind == ObjectKind::Map) {
    return std::unexpected(std::string("object is not ") +
                           (wanted ? kind_name(*wanted) : "a list or a text"));
  }
  // Objects are owned by the state; callers mutate them only through the state's operations.
  return const_cast<Object*>(found);
}

// A slot holds either a scalar, returned as it is, or the id of the operation that created a child
// object, which becomes a reference carrying the child's kind and public id.
Value to_value(const DocumentState& state, const detail::Slot& slot) {
  if (const auto* scalar = std::get_if<Scalar>(&slot)) {
    return *scalar;
  }
  const OpId& child = std::get<OpId>(slot);
  return ObjectRef{state.object(child)->kind, state.to_object_id(child)};
}

// Collects the ids of every value the key holds now, which can be several concurrent ones; the
// result is empty when the key is absent.
std::vector<OpId> current_ids(const Object& map, std::string_view key) {
  std::vector<OpId> ids;
  auto found = map.entries.find(std::string(key));
  if (found != map.entries.end()) {
    for (const auto& entry : found->second) {
      ids.push_back(entry.id);
    }
  }
  return ids;
}

// Puts `value` (a scalar, or the kind of a new object) at `key` of `map`, superseding the
// values the document holds there now; answers the id of the put.
std::expected<OpId, std::string> put_value(DocumentState& state, const ObjectId& map,
                                           std::string_view key, detail::OpValue value) {
  auto target = find_object(state, map, ObjectKind::Map);
  if (!target) {
    return std::unexpected(target.error());
  }
  Op op;
  op.action = OpAction::Put;
  op.object = (*target)->id;
  op.key = std::string(key);
  op.value = std::move(value);
  // The ids that exist on this replica now become the predecessors, which is how the new value
  // supersedes them.
  op.pred = current_ids(**target, key);
  return state.apply_local(std::move(op));
}

}  // namespace

// Delegates to the actor constructor with a random actor.
Document::Document() : Document(ActorId::random()) {}
Document::Document(const ActorId& actor) : state_(std::make_unique<DocumentState>(actor)) {}
Document::Document(std::unique_ptr<detail::DocumentState> state) : state_(std::move(state)) {}
// The move operations and destructor are defaulted here, where DocumentState is a complete type,
// because the header only forward-declares it for the unique_ptr.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// A default-constructed id needs no state, so the root is the same on every replica.
ObjectId Document::root() {
  return ObjectId{};
}

ObjectId Document::named_root(std::string_view name, ObjectKind kind) {
  // Counter 1 plus an actor derived from name and kind lets any replica compute this id without
  // consulting a document; `ensure_named_root` returns the same value.
  return ObjectId{1, detail::named_root_actor(name, kind)};
}

ObjectId Document::ensure_named_root(std::string_view name, ObjectKind kind) {
  // Seals the pending operations first, so the creation is not mixed into them.
  state_->commit();
  const ActorId author = detail::named_root_actor(name, kind);
  // A creation on a consistent document cannot fail: it depends on nothing, and its object
  // is checked first.
  (void)detail::create_named_root(*state_, state_->actors.intern(author));
  state_->fold_history_if_due();
  return ObjectId{1, author};
}

const ActorId& Document::actor() const {
  // `self` is an index into the actor table, mapped back to the full id here.
  return state_->actors.at(state_->self);
}

void Document::change_actor(const ActorId& actor) {
  // Commits first so that pending operations stay signed by the old actor.
  state_->commit();
  state_->self = state_->actors.intern(actor);
}

std::expected<void, std::string> Document::put(const ObjectId& map, std::string_view key,
                                               Scalar value) {
  auto put = put_value(*state_, map, key, std::move(value));
  if (!put) {
    return std::unexpected(std::move(put.error()));
  }
  return {};
}

std::expected<ObjectId, std::string> Document::put_object(const ObjectId& map, std::string_view key,
                                                          ObjectKind kind) {
  auto put = put_value(*state_, map, key, kind);
  if (!put) {
    return std::unexpected(std::move(put.error()));
  }
  // The object is named by the operation that created it, so the put's id becomes the new object's
  // id.
  return state_->to_object_id(*put);
}

std::expected<void, std::string> Document::delete_key(const ObjectId& map, std::string_view key) {
  auto target = find_object(*state_, map, ObjectKind::Map);
  if (!target) {
    return std::unexpected(target.error());
  }
  auto pred = current_ids(**target, key);
  // A key with no current values has nothing to supersede, so no operation is made and the call
  // succeeds.
  if (pred.empty()) {
    return {};
  }
  Op op;
  op.action = OpAction::DeleteKey;
  op.object = (*target)->id;
  op.key = std::string(key);
  op.pred = std::move(pred);
  state_->apply_local(std::move(op));
  return {};
}

namespace {

// Builds an insert without its value. An index equal to the visible length is accepted, which
// appends: on a 3-element list, index 3 passes and 4 fails.
std::expected<Op, std::string> list_insert_op(const DocumentState& state, const ObjectId& list,
                                              std::size_t index) {
  auto target = find_object(state, list, ObjectKind::List);
  if (!target) {
    return std::unexpected(target.error());
  }
  if (index > (*target)->sequence->visible_length()) {
    return std::unexpected("list index " + std::to_string(index) + " is past the end");
  }
  Op op;
  op.action = OpAction::Insert;
  op.object = (*target)->id;
  // The reference is the element the new one is placed after, derived from the visible index.
  op.reference = (*target)->sequence->insert_origin(index);
  return op;
}

}  // namespace

std::expected<void, std::string> Document::insert(const ObjectId& list, std::size_t index,
                                                  Scalar value) {
  auto op = list_insert_op(*state_, list, index);
  if (!op) {
    return std::unexpected(op.error());
  }
  op->value = std::move(value);
  state_->apply_local(std::move(*op));
  return {};
}

std::expected<ObjectId, std::string> Document::insert_object(const ObjectId& list,
                                                             std::size_t index, ObjectKind kind) {
  auto op = list_insert_op(*state_, list, index);
  if (!op) {
    return std::unexpected(op.error());
  }
  op->value = kind;
  // As with `put_object`, the insert's id names the new object.
  return state_->to_object_id(state_->apply_local(std::move(*op)));
}

std::expected<void, std::string> Document::delete_at(const ObjectId& list, std::size_t index) {
  auto target = find_object(*state_, list, ObjectKind::List);
  if (!target) {
    return std::unexpected(target.error());
  }
  // Unlike insert, the index must name an existing visible element, so on a 3-element list index 3
  // fails.
  if (index >= (*target)->sequence->visible_length()) {
    return std::unexpected("list index " + std::to_string(index) + " is past the end");
  }
  auto range = (*target)->sequence->visible_range(index, 1);
  Op op;
  op.action = OpAction::Erase;
  op.object = (*target)->id;
  op.reference = range.first;
  op.count = range.count;
  state_->apply_local(std::move(op));
  return {};
}

std::expected<void, std::string> Document::splice_text(const ObjectId& text, std::size_t position,
                                                       std::size_t delete_count,
                                                       std::string_view inserted) {
  auto target = find_object(*state_, text, ObjectKind::Text);
  if (!target) {
    return std::unexpected(target.error());
  }
  Object& object = **target;
  std::size_t length = object.sequence->visible_length();
  // `position` is checked first so that `length - position` cannot wrap, and the difference avoids
  // overflowing `position + delete_count`. For example, with length 5, position 3 and delete 3,
  // the check 3 > 2 fails.
  if (position > length || delete_count > length - position) {
    return std::unexpected("splice range is past the end of the text");
  }
  // UTF-8 is validated before any operation is applied, so invalid input leaves the text
  // untouched.
  auto code_points = detail::count_code_points(inserted);
  if (!code_points) {
    return std::unexpected("inserted text is not valid UTF-8");
  }
  // `visible_range` can cover fewer elements than asked, so each pass erases one run. Erased
  // elements stop being visible, so the next run starts again at the same position; deleting 4
  // across two runs of 2 makes two Erase operations.
  while (delete_count > 0) {
    auto range = object.sequence->visible_range(position, delete_count);
    Op op;
    op.action = OpAction::Erase;
    op.object = object.id;
    op.reference = range.first;
    op.count = range.count;
    state_->apply_local(std::move(op));
    delete_count -= range.count;
  }
  // An empty insertion makes no operation, so a pure deletion yields only Erase operations.
  if (*code_points > 0) {
    Op op;
    op.action = OpAction::InsertText;
    op.object = object.id;
    // The origin is computed after the erasures, from the shortened sequence.
    op.reference = object.sequence->insert_origin(position);
    op.text = std::string(inserted);
    // The count is in code points, not bytes, and is narrowed to 32 bits.
    op.count = static_cast<std::uint32_t>(*code_points);
    state_->apply_local(std::move(op));
  }
  return {};
}

std::expected<Value, std::string> Document::get(const ObjectId& map, std::string_view key) const {
  auto target = find_object(*state_, map, ObjectKind::Map);
  if (!target) {
    return std::unexpected(target.error());
  }
  auto found = (*target)->entries.find(std::string(key));
  // A key can remain in the map with an empty value list, which is treated the same as an absent
  // key; `keys` skips such keys likewise.
  if (found == (*target)->entries.end() || found->second.empty()) {
    return Value{Nothing{}};
  }
  // The front entry is answered as the winner.
  return to_value(*state_, found->second.front().value);
}

std::expected<Value, std::string> Document::get(const ObjectId& list, std::size_t index) const {
  auto target = find_object(*state_, list, ObjectKind::List);
  if (!target) {
    return std::unexpected(target.error());
  }
  // An index past the end answers Nothing rather than an error; the element's payload indexes the
  // object's value table.
  auto element = (*target)->sequence->visible_at(index);
  if (!element) {
    return Value{Nothing{}};
  }
  return to_value(*state_, (*target)->values[element->payload]);
}

std::expected<std::vector<Value>, std::string> Document::get_all(const ObjectId& map,
                                                                 std::string_view key) const {
  auto target = find_object(*state_, map, ObjectKind::Map);
  if (!target) {
    return std::unexpected(target.error());
  }
  std::vector<Value> values;
  auto found = (*target)->entries.find(std::string(key));
  if (found != (*target)->entries.end()) {
    for (const auto& entry : found->second) {
      values.push_back(to_value(*state_, entry.value));
    }
  }
  return values;
}

std::expected<std::vector<std::string>, std::string> Document::keys(const ObjectId& map) const {
  auto target = find_object(*state_, map, ObjectKind::Map);
  if (!target) {
    return std::unexpected(target.error());
  }
  std::vector<std::string> out;
  for (const auto& [key, entries] : (*target)->entries) {
    if (!entries.empty()) {
      out.push_back(key);
    }
  }
  // Sorted here so the output order does not depend on how the entries container iterates.
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<std::size_t, std::string> Document::length(const ObjectId& list_or_text) const {
  auto target = find_object(*state_, list_or_text, std::nullopt);
  if (!target) {
    return std::unexpected(target.error());
  }
  return (*target)->sequence->visible_length();
}

std::expected<bool, std::string> Document::ever_held(const ObjectId& list_or_text) const {
  auto target = find_object(*state_, list_or_text, std::nullopt);
  if (!target) {
    return std::unexpected(target.error());
  }
  return !(*target)->sequence->never_held();
}

std::expected<std::string, std::string> Document::text(const ObjectId& text) const {
  auto target = find_object(*state_, text, ObjectKind::Text);
  if (!target) {
    return std::unexpected(target.error());
  }
  const Object& object = **target;
  std::string out;
  // The visible length counts code points, so it reserves a lower bound on the byte size.
  out.reserve(object.sequence->visible_length());
  // Runs are visited in sequence order; deleted runs are skipped and live ones copy their
  // characters starting at the run's payload.
  object.sequence->for_each_run([&](const detail::Run& run) {
    if (!run.deleted) {
      object.chars.copy(run.payload, run.length, out);
    }
  });
  return out;
}

std::optional<ChangeHash> Document::commit() {
  return state_->commit();
}

std::vector<ChangeHash> Document::heads() {
  // Commits first so that pending local operations appear as a head.
  state_->commit();
  return state_->heads();
}

std::vector<ChangeBytes> Document::changes_since(std::span<const ChangeHash> since) {
  state_->commit();
  std::vector<ChangeBytes> out;
  // `missing_from` answers history positions that `since` cannot reach.
  for (std::size_t index : state_->missing_from(since)) {
    // Empty only for a saved history that turned out unreadable: nothing to give.
    if (auto bytes = state_->change_bytes(index); !bytes.empty()) {
      out.push_back(std::move(bytes));
    }
  }
  return out;
}

std::expected<void, std::string> Document::apply_changes(std::span<const ChangeBytes> changes) {
  state_->commit();
  std::expected<void, std::string> outcome;
  detail::Change change;  // one decoding target for all: its storage is reused
  // Decodes into the shared target, then receives the change; history is folded after every
  // change. Only the first failure is kept in `outcome`, and the batch continues past errors.
  auto apply = [&](const ChangeBytes& bytes) {
    auto received = detail::decode_change(bytes, state_->actors, change);
    if (received) {
      received = state_->receive(change, bytes);
    }
    state_->fold_history_if_due();
    if (!received && outcome) {
      outcome = received;
    }
  };
  // In the order given while it puts every change after its dependencies (each writer's
  // changes then stay together, and so do their runs of text); from the first change that
  // has to wait on, by start counter: a change's counters exceed its dependencies', so the
  // rest of a batch in any order is applied as in causal order instead of waiting. An
  // unreadable one goes first: its decoding fails.
  std::size_t index = 0;
  // The waiting count is captured once; the first change that raises it is consumed and ends this
  // in-order phase.
  for (std::size_t waiting = state_->waiting(); index < changes.size(); ++index) {
    apply(changes[index]);
    if (state_->waiting() > waiting) {
      ++index;
      break;
    }
  }
  // Each remaining change is paired with its start counter and its batch position, so equal
  // counters keep their batch order. For example, starts 7, 3 and unreadable are applied as
  // unreadable (0), then 3, then 7.
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(changes.size() - index);
  for (; index < changes.size(); ++index) {
    order.emplace_back(detail::change_start(changes[index]).value_or(0), index);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [start, position] : order) {
    apply(changes[position]);
  }
  return outcome;
}

std::size_t Document::waiting_changes() const {
  return state_->waiting();
}

// An actor absent from the actor table answers 0. Nothing is committed here, so this replica's
// pending operations are not counted.
std::uint64_t Document::last_counter(const ActorId& actor) const {
  const auto index = state_->actors.find(actor);
  if (!index) {
    return 0;
  }
  // Looks through the latest records for the one authored by this actor's index.
  for (const auto& [position, record] : state_->latest_records()) {
    if (record.author == *index) {
      return record.last_counter;
    }
  }
  return 0;
}

std::size_t Document::history_size() const {
  return state_->history_size();
}

std::vector<ChangeBytes> Document::history_from(std::size_t first) {
  state_->commit();
  std::vector<ChangeBytes> out;
  // A `first` at or past the history size yields an empty vector; unreadable entries are skipped
  // as in `changes_since`.
  for (std::size_t index = first; index < state_->history_size(); ++index) {
    if (auto bytes = state_->change_bytes(index); !bytes.empty()) {
      out.push_back(std::move(bytes));
    }
  }
  return out;
}

std::vector<std::uint8_t> Document::save() {
  // Commits first so that pending operations are included in the saved form.
  state_->commit();
  auto saved = detail::save_state(*state_);
  // A save that rewrote the saved history from the whole history read it back in.
  state_->fold_history_if_due();
  return saved;
}

std::expected<Document, std::string> Document::load(std::span<const std::uint8_t> bytes,
                                                    std::optional<ActorId> actor) {
  // Without a given actor, the loaded document signs with a fresh random one; a load error is
  // passed through unchanged.
  auto state = detail::load_state(bytes, actor ? *actor : ActorId::random());
  if (!state) {
    return std::unexpected(state.error());
  }
  return Document(std::move(*state));
}

}  // namespace crdt
