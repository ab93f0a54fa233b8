/*
 * Decodes a saved history body, and either replays each change into a document state or only
 * records it. The body holds a layout (actors, change count, one byte block per column, then the
 * heads), with the base text passed in beside it. Changes are then read one value at a time across
 * all the columns in step, so each op takes exactly the next value of every column it uses. The
 * Loader keeps cursor state across changes: the object table, the previous reference and the
 * current run row. Each decoded change is re-encoded and hashed, and once every change is read the
 * state's heads must equal the saved ones.
 */
#include "framework/crdt/detail/history_body.h"

#include <algorithm>

#include "framework/crdt/detail/save_format.h"
#include "framework/crdt/detail/utf8.h"

namespace crdt::detail {
namespace {

// Caps a change's op count; a run row may hold up to 64 times this many ops.
constexpr std::uint64_t max_ops_per_change = std::uint64_t{1} << 24;
// Keeps every counter below 2^62, so the signed sums in `reference` and a change's start cannot
// overflow.
constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;

// Sizes a UTF-8 sequence from its lead byte alone, e.g. 0xE2 gives 3. Continuation or invalid lead
// bytes fall through to 4; `text` then rejects them through `decode_utf8`.
std::size_t utf8_sequence_length(std::uint8_t lead) {
  if (lead < 0x80) {
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    return 3;
  }
  return 4;
}

// One pass over one body. `run` must be called once, since columns, object table and row state
// advance as it goes.
class Loader {
 public:
  // `replay`: apply every change; else only record it (its effect is known already). Reads
  // the first `limit` changes only, when there are more: their heads are then left to the
  // caller to check.
  Loader(std::span<const std::uint8_t> body, BaseText text, std::uint8_t version,
         std::unique_ptr<DocumentState> state, bool replay, std::uint64_t limit)
      : body_(body),
        text_(text),
        version_(version),
        state_(std::move(state)),
        replay_(replay),
        limit_(limit) {}

  // The hash is taken over the change's re-encoding with the state's actor table, reusing
  // `bytes_`. The heads are checked only when every change was read: a row that still has ops left
  // over claimed more ops than the history holds.
  std::expected<std::unique_ptr<DocumentState>, std::string> run() {
    if (!read_layout()) {
      return std::unexpected("damaged document: the saved layout is inconsistent");
    }
    for (std::uint64_t index = 0; index < std::min(change_count_, limit_); ++index) {
      auto change = next_change(index);
      if (!change) {
        return std::unexpected("damaged document: change " + std::to_string(index) +
                               " cannot be read");
      }
      encode_change(*change, state_->actors, bytes_);
      ChangeHash hash = hash_bytes(bytes_);
      // A change stored twice is refused as reusing its actor's operation ids.
      auto applied = replay_ ? state_->apply_resolved(*change, bytes_, hash, dep_positions_)
                             : state_->record_loaded(*change, bytes_, hash, dep_positions_);
      if (!applied) {
        return std::unexpected("damaged document: " + applied.error());
      }
    }
    if (limit_ >= change_count_ && (state_->heads() != heads_ || row_left_ != 0)) {
      return std::unexpected("damaged document: the changes do not lead to the saved heads");
    }
    return std::move(state_);
  }

 private:
  // Reads the layout and sets the column readers. Any size beyond what remains makes the reader
  // fail, and the final `ok` check catches that.
  bool read_layout() {
    Reader reader(body_);
    std::uint64_t actor_count = reader.varint();
    // The actor count is bounded as if each actor took 16 bytes, so a huge count fails before any
    // allocation.
    if (!reader.ok() || actor_count > reader.remaining() / 16) {
      return false;
    }
    // Saved actor number 0 maps to interned actor 0, the root's actor.
    actor_map_.push_back(0);
    for (std::uint64_t index = 0; index < actor_count; ++index) {
      ActorId actor;
      reader.fixed(actor.bytes);
      if (actor == ActorId{}) {
        return false;
      }
      actor_map_.push_back(state_->actors.intern(actor));
    }
    // Typing costs a byte of text an op at least, deleting one of typing before it, and a
    // change holds an op: an honest history's count is far below this bound.
    change_count_ = reader.varint();
    // With a 100-byte body and no text, at most 1600 changes are accepted.
    if (!reader.ok() || change_count_ > 16 * (body_.size() + text_.text.size())) {
      return false;
    }
    for (std::size_t column = 0; column < column_count(version_); ++column) {
      std::uint64_t size = reader.varint();
      // An oversized block asks for one byte more than remains, so the reader fails instead of
      // reading past the body.
      auto bytes =
          reader.bytes(reader.ok() && size <= reader.remaining() ? size : reader.remaining() + 1);
      if (is_raw(column, version_)) {
        raw_[column] = Reader(bytes);
      } else {
        rle_[column] = RleReader(bytes);
      }
    }
    // From this version on, inserted text comes from the base text, so the raw text column must be
    // empty and the base text must be valid UTF-8.
    if (version_ >= text_section_version) {
      std::string_view text(reinterpret_cast<const char*>(text_.text.data()), text_.text.size());
      if (!raw_[OpText].at_end() || !count_code_points(text)) {
        return false;
      }
      base_text_.append(text);
    }
    std::uint64_t head_count = reader.varint();
    // Each head is bounded at 32 bytes, like the actor count above.
    if (!reader.ok() || head_count > reader.remaining() / 32) {
      return false;
    }
    heads_.resize(head_count);
    for (ChangeHash& head : heads_) {
      reader.fixed(head.bytes);
    }
    return reader.ok() && reader.at_end();
  }

  // Maps a saved actor number to its interned index; an out-of-range number gives nothing.
  std::optional<std::uint32_t> actor(std::uint64_t saved) const {
    if (saved >= actor_map_.size()) {
      return std::nullopt;
    }
    return actor_map_[saved];
  }

  // Takes the next value of `column`, raw or run-length encoded depending on the column and
  // version.
  std::uint64_t next(std::size_t column) {
    return is_raw(column, version_) ? raw_[column].varint() : rle_[column].next();
  }

  // A stored reference: its actor (0: the head), its counter as a delta from `base`.
  std::optional<OpId> reference(std::uint64_t base) {
    // Actor 0 goes with counter 0 and no other: together they name the sequence head. For example,
    // base 10 and a stored delta of 3 (zigzag -2) give counter 8.
    std::uint64_t saved_actor = next(OpRefActor);
    std::int64_t delta = unzigzag(next(OpRefDelta));
    std::int64_t counter = static_cast<std::int64_t>(base) + delta;
    if (counter < 0 || static_cast<std::uint64_t>(counter) > max_counter ||
        (saved_actor == 0) != (counter == 0)) {
      return std::nullopt;
    }
    if (saved_actor == 0) {
      return sequence_head;
    }
    // Stored actors are offset by one. Stored 1 is therefore saved actor 0, the root's actor, and
    // it is refused here.
    auto mapped = actor(saved_actor - 1);
    if (!mapped || *mapped == 0) {
      return std::nullopt;
    }
    return OpId{static_cast<std::uint64_t>(counter), *mapped};
  }

  static bool has_reference(OpAction action) {
    return action == OpAction::Insert || action == OpAction::InsertText ||
           action == OpAction::Erase;
  }
  static bool has_count(OpAction action) {
    return action == OpAction::InsertText || action == OpAction::Erase;
  }

  // The action, object, reference and count of the next op of a history of versions 1 and 2.
  bool op_head(Op& op) {
    // The reference is stored relative to the previous reference's counter. That counter carries
    // over from change to change, not only from op to op.
    std::uint64_t action = next(OpActionColumn);
    std::uint64_t object_number = next(OpObject);
    if (action > static_cast<std::uint64_t>(OpAction::Erase) || object_number >= objects_.size()) {
      return false;
    }
    op.action = static_cast<OpAction>(action);
    op.object = objects_[object_number];
    if (has_reference(op.action)) {
      auto found = reference(previous_reference_);
      if (!found) {
        return false;
      }
      op.reference = *found;
      previous_reference_ = found->counter;
    }
    return read_count(op);
  }

  // A count must lie in 1 to 2^32-1 to fit `Op::count`.
  bool read_count(Op& op) {
    if (has_count(op.action)) {
      std::uint64_t count = next(OpCount);
      if (count == 0 || count > 0xFFFFFFFFu) {
        return false;
      }
      op.count = static_cast<std::uint32_t>(count);
    }
    return true;
  }

  // The same of the runs form: a new row's header, or what the op before implies.
  bool row_op_head(Op& op) {
    // A new row: its header gives action, object and op count, and its first op is the header's
    // op.
    if (row_left_ == 0) {
      std::uint64_t action = next(OpActionColumn);
      std::uint64_t object_number = next(OpObject);
      std::uint64_t length = next(OpRowLength);
      if (action > static_cast<std::uint64_t>(RowAction::EraseBackward) ||
          object_number >= objects_.size() || length == 0 || length > max_ops_per_change * 64) {
        return false;
      }
      // This is computed from the previous row's action before `row_action_` is overwritten.
      // Reversing the two lines would derive the base from the new row.
      reference_base_ = row_reference_base(previous_, row_action_, reference_base_);
      row_action_ = static_cast<RowAction>(action);
      row_left_ = length;
      op.action = row_action_ == RowAction::EraseBackward ? OpAction::Erase
                                                          : static_cast<OpAction>(action);
      op.object = objects_[object_number];
      // Only counted actions can span several ops. A Put or Insert row must hold exactly one.
      if (!has_count(op.action) && length != 1) {
        return false;
      }
      if (has_reference(op.action)) {
        auto found = reference(reference_base_);
        if (!found) {
          return false;
        }
        op.reference = *found;
      }
      --row_left_;
      return read_count(op);
    }
    // A continued row inherits action and object, and its reference follows from the op before.
    --row_left_;
    op.action = previous_.action;
    op.object = previous_.object;
    if (!read_count(op)) {
      return false;
    }
    const OpId& before = previous_.reference;
    switch (row_action_) {
      case RowAction::InsertText:
        op.reference = previous_.last_id;
        return true;
      case RowAction::Erase:
        // For example, a previous erase at (5, a) of count 3 makes this one start at (8, a).
        op.reference = OpId{before.counter + previous_.count, before.actor};
        return op.reference.counter <= max_counter;
      case RowAction::EraseBackward:
        // For example, (10, a) with count 4 gives (6, a). The counter must stay above 0; when it
        // would not, the result is discarded.
        op.reference = OpId{before.counter - op.count, before.actor};
        return before.counter > op.count;
      // Put and Insert rows have one op, so any continuation of them is refused.
      default:
        return false;
    }
  }

  // Strings and numbers come from their own raw columns. The Make tags register the op's id as a
  // new object, so later ops can name it by its position in `objects_`. The kind is the tag's
  // offset from MakeMap: MakeList gives 1.
  std::optional<OpValue> value(const OpId& id) {
    auto tag = static_cast<SavedTag>(next(OpValueTag));
    switch (tag) {
      case SavedTag::String:
        return OpValue{Scalar{raw_[OpValueString].string()}};
      case SavedTag::Int:
        return OpValue{Scalar{unzigzag(raw_[OpValueNumber].varint())}};
      case SavedTag::Uint:
        return OpValue{Scalar{raw_[OpValueNumber].varint()}};
      case SavedTag::False:
        return OpValue{Scalar{false}};
      case SavedTag::True:
        return OpValue{Scalar{true}};
      case SavedTag::MakeMap:
      case SavedTag::MakeList:
      case SavedTag::MakeText:
        objects_.push_back(id);
        return OpValue{static_cast<ObjectKind>(static_cast<std::uint64_t>(tag) -
                                               static_cast<std::uint64_t>(SavedTag::MakeMap))};
    }
    // An unknown tag ends the read.
    return std::nullopt;
  }

  // Takes `code_points` sequences, each sized by its lead byte, then decodes the whole string. A
  // malformed sequence, or a count that differs from the request, is refused.
  std::optional<std::string> text(std::uint64_t code_points) {
    Reader& reader = raw_[OpText];
    std::string out;
    for (std::uint64_t index = 0; index < code_points; ++index) {
      auto lead = reader.bytes(1);
      if (!reader.ok()) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(lead[0]));
      auto tail = reader.bytes(utf8_sequence_length(lead[0]) - 1);
      if (!reader.ok()) {
        return std::nullopt;
      }
      out.append(reinterpret_cast<const char*>(tail.data()), tail.size());
    }
    auto decoded = decode_utf8(out);
    if (!decoded || decoded->size() != code_points) {
      return std::nullopt;
    }
    return out;
  }

  // `previous_` is set before the op's body is read. `last_id` is its last element's id; an op of
  // width 3 at counter 7 ends at 9.
  std::optional<Op> next_op(const OpId& id) {
    Op op;
    if (!(version_ >= runs_save_version ? row_op_head(op) : op_head(op))) {
      return std::nullopt;
    }
    previous_ = RowOp{op.action, op.object, op.reference,
                      OpId{id.counter + op.width() - 1, id.actor}, op.count};
    switch (op.action) {
      case OpAction::Put:
      case OpAction::DeleteKey: {
        op.key = raw_[OpKey].string();
        if (op.action == OpAction::Put) {
          auto decoded = value(id);
          if (!decoded) {
            return std::nullopt;
          }
          op.value = std::move(*decoded);
        }
        // Each predecessor is stored as a counter distance back from this op, from 1 to counter-1.
        // Its actor number is not offset, unlike references.
        std::uint64_t pred_count = next(OpPredCount);
        if (pred_count > 1024) {
          return std::nullopt;
        }
        for (std::uint64_t index = 0; index < pred_count; ++index) {
          std::uint64_t delta = next(OpPredDelta);
          auto pred_actor = actor(next(OpPredActor));
          if (delta == 0 || delta >= id.counter || !pred_actor) {
            return std::nullopt;
          }
          op.pred.push_back(OpId{id.counter - delta, *pred_actor});
        }
        break;
      }
      case OpAction::Insert: {
        auto decoded = value(id);
        if (!decoded) {
          return std::nullopt;
        }
        op.value = std::move(*decoded);
        break;
      }
      case OpAction::InsertText: {
        if (version_ >= text_section_version) {
          if (!copy_span_text(text_.layout, base_text_, id, op.count, op.text)) {
            return std::nullopt;
          }
          break;
        }
        // Each code point takes at least one byte, so a count above the bytes left fails before
        // decoding.
        auto inserted = op.count <= raw_[OpText].remaining() ? text(op.count) : std::nullopt;
        if (!inserted) {
          return std::nullopt;
        }
        op.text = std::move(*inserted);
        break;
      }
      case OpAction::Erase:
        // The sequence head is not an element and cannot be erased.
        if (op.reference.counter == 0) {
          return std::nullopt;
        }
        break;
    }
    return op;
  }

  // Reads one change. A change has no more deps than the changes before it, and the root's actor
  // cannot author one.
  std::optional<Change> next_change(std::uint64_t index) {
    Change change;
    dep_positions_.clear();
    auto author = actor(next(ChangeAuthor));
    std::uint64_t dep_count = next(ChangeDepCount);
    if (!author || *author == 0 || dep_count > index) {
      return std::nullopt;
    }
    change.author = *author;
    // Version 1 stores no per-change version and always uses hashed deps.
    std::uint64_t change_version =
        version_ == 1 ? change_version_hashed_deps : next(ChangeVersion);
    if (change_version != change_version_hashed_deps && change_version != change_version_compact) {
      return std::nullopt;
    }
    change.version = static_cast<std::uint8_t>(change_version);
    std::uint64_t dep_counter = 0;
    for (std::uint64_t dep = 0; dep < dep_count; ++dep) {
      // Deps are stored as distances back from this change: at index 5 a delta of 2 names change
      // 3.
      std::uint64_t delta = next(ChangeDepDelta);
      if (delta == 0 || delta > index) {
        return std::nullopt;
      }
      auto position = static_cast<std::uint32_t>(index - delta);
      const ChangeRecord& record = state_->record(position);
      Dependency named;
      if (change.version == change_version_hashed_deps) {
        named.hash = record.hash;
      } else {
        named = state_->dependency_on(position);
      }
      // Stored in the order the change names them, which must be the canonical one.
      if (!change.deps.empty() && !dependency_less(change.deps.back(), named, state_->actors)) {
        return std::nullopt;
      }
      change.deps.push_back(named);
      dep_positions_.push_back(position);
      dep_counter = std::max(dep_counter, record.last_counter);
    }
    // The start is stored relative to one past the greatest counter among the deps.
    std::int64_t start =
        static_cast<std::int64_t>(dep_counter + 1) + unzigzag(next(ChangeStartDelta));
    std::uint64_t op_count = next(ChangeOpCount);
    if (start <= 0 || static_cast<std::uint64_t>(start) > max_counter || op_count == 0 ||
        op_count > max_ops_per_change) {
      return std::nullopt;
    }
    change.start = static_cast<std::uint64_t>(start);
    OpId id{change.start, change.author};
    for (std::uint64_t op_index = 0; op_index < op_count; ++op_index) {
      auto op = next_op(id);
      // The counter is checked before it is advanced, so it stays near the cap and cannot wrap.
      if (!op || id.counter > max_counter) {
        return std::nullopt;
      }
      id.counter += op->width();
      change.ops.push_back(std::move(*op));
    }
    // Reader failures are checked once per change, not after each value.
    bool columns_ok =
        std::all_of(rle_.begin(), rle_.end(),
                    [](const RleReader& column) { return column.ok(); }) &&
        std::all_of(raw_.begin(), raw_.end(), [](const Reader& column) { return column.ok(); });
    if (!columns_ok) {
      return std::nullopt;
    }
    return change;
  }

  std::span<const std::uint8_t> body_;
  BaseText text_;
  Utf8Text base_text_;  // version 7: the base's text, in document order
  std::uint8_t version_;
  std::unique_ptr<DocumentState> state_;
  bool replay_;
  std::uint64_t limit_;
  // Encoding buffer reused across changes.
  std::vector<std::uint8_t> bytes_;
  // Saved actor number to interned index; entry 0 is the root's actor.
  std::vector<std::uint32_t> actor_map_;
  std::uint64_t change_count_ = 0;
  std::vector<RleReader> rle_ = std::vector(ColumnCount, RleReader({}));
  std::vector<Reader> raw_ = std::vector(ColumnCount, Reader({}));
  std::vector<ChangeHash> heads_;
  std::vector<std::uint32_t> dep_positions_;
  // Object number 0 is the root; the Make values append to this table in the order they are read.
  std::vector<OpId> objects_{OpId{0, 0}};
  std::uint64_t previous_reference_ = 0;  // versions 1 and 2: the last op's reference
  // The runs form: the row being read, the op before, and what the row's reference is told from.
  RowAction row_action_ = RowAction::Put;
  std::uint64_t row_left_ = 0;
  RowOp previous_;
  // The runs form's reference base for the current row, derived when the row starts.
  std::uint64_t reference_base_ = 0;
};

}  // namespace

// Each call uses a fresh Loader, so no cursor state carries over between bodies.
std::expected<std::unique_ptr<DocumentState>, std::string> read_history_body(
    std::span<const std::uint8_t> body, BaseText text, std::uint8_t version,
    std::unique_ptr<DocumentState> state, bool replay, std::uint64_t limit) {
  return Loader(body, text, version, std::move(state), replay, limit).run();
}

}  // namespace crdt::detail
