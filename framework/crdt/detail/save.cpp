#include "framework/crdt/detail/save.h"

#include <algorithm>
#include <array>
#include <limits>

#include "framework/crdt/detail/current_state.h"
#include "framework/crdt/detail/save_format.h"
#include "framework/crdt/detail/save_section.h"

namespace crdt::detail {
namespace {

// Writes the first `count` changes of the history as a body of the runs form, and their inserted
// text in document order.
class Saver {
 public:
  Saver(DocumentState& state, std::uint32_t count) : state_(state), count_(count) {}

  std::vector<std::uint8_t> body() {
    std::vector<std::uint8_t> out;
    write_varint(out, state_.actors.size() - 1);
    for (std::uint32_t index = 1; index < state_.actors.size(); ++index) {
      write_bytes(out, state_.actors.at(index).bytes);
    }
    write_varint(out, count_);
    // The changes no other of them names: the heads of the history up to `count_`.
    std::vector<bool> named(count_, false);
    for (std::size_t index = 0; index < count_; ++index) {
      save_change(index);
      for (std::uint32_t dep : state_.deps_of(index)) {
        named[dep] = true;
      }
    }
    finish_row();
    for (std::size_t column = 0; column < ColumnCount; ++column) {
      auto bytes = is_raw(column, runs_save_version) ? std::move(columns_.raw[column])
                                                     : columns_.rle[column].finish();
      write_varint(out, bytes.size());
      write_bytes(out, bytes);
    }
    std::vector<ChangeHash> heads;
    for (std::uint32_t index = 0; index < count_; ++index) {
      if (!named[index]) {
        heads.push_back(state_.record(index).hash);
      }
    }
    std::sort(heads.begin(), heads.end());
    write_varint(out, heads.size());
    for (const ChangeHash& head : heads) {
      write_bytes(out, head.bytes);
    }
    return out;
  }
  // Each actor's greatest op counter in the changes written. Pre: `body()` ran.
  const std::vector<std::uint64_t>& last_counters() const { return last_counters_; }
  // The inserted text in the order `layout` (`base_text_layout`) gives. Pre: `body()` ran.
  std::vector<std::uint8_t> text(std::span<const BaseTextSpan> layout) {
    std::sort(spans_.begin(), spans_.end(), base_text_less);
    std::string out;
    for (const BaseTextSpan& span : layout) {
      // Every element of the changes written has its text among theirs.
      copy_span_text(spans_, inserted_, OpId{span.counter, span.actor}, span.length, out);
    }
    return {out.begin(), out.end()};
  }

 private:
  void put(std::size_t column, std::uint64_t value) {
    if (is_raw(column, runs_save_version)) {
      write_varint(columns_.raw[column], value);
    } else {
      columns_.rle[column].put(value);
    }
  }

  void save_change(std::size_t index) {
    // Stored bytes were validated when recorded; decoding them again cannot fail.
    Change change = *decode_change(state_.change_bytes(index), state_.actors);
    auto deps = state_.deps_of(index);
    std::uint64_t dep_counter = 0;
    put(ChangeVersion, change.version);
    put(ChangeAuthor, change.author);
    if (last_counters_.size() <= change.author) {
      last_counters_.resize(change.author + 1, 0);
    }
    last_counters_[change.author] = state_.record(index).last_counter;
    put(ChangeDepCount, deps.size());
    // Recorded in the order the change names them.
    for (std::uint32_t dep : deps) {
      put(ChangeDepDelta, index - dep);
      dep_counter = std::max(dep_counter, state_.record(dep).last_counter);
    }
    put(ChangeStartDelta, zigzag(static_cast<std::int64_t>(change.start) -
                                 static_cast<std::int64_t>(dep_counter + 1)));
    put(ChangeOpCount, change.ops.size());
    OpId id{change.start, change.author};
    for (const Op& op : change.ops) {
      save_op(op, id);
      id.counter += op.width();
    }
  }

  void save_value(const OpValue& value, const OpId& id) {
    if (const auto* kind = std::get_if<ObjectKind>(&value)) {
      put(OpValueTag,
          static_cast<std::uint64_t>(SavedTag::MakeMap) + static_cast<std::uint64_t>(*kind));
      object_numbers_.emplace(id, object_numbers_.size() + 1);
      return;
    }
    const auto& scalar = std::get<Scalar>(value);
    if (const auto* text = std::get_if<std::string>(&scalar)) {
      put(OpValueTag, static_cast<std::uint64_t>(SavedTag::String));
      write_string(columns_.raw[OpValueString], *text);
    } else if (const auto* signed_value = std::get_if<std::int64_t>(&scalar)) {
      put(OpValueTag, static_cast<std::uint64_t>(SavedTag::Int));
      write_varint(columns_.raw[OpValueNumber], zigzag(*signed_value));
    } else if (const auto* unsigned_value = std::get_if<std::uint64_t>(&scalar)) {
      put(OpValueTag, static_cast<std::uint64_t>(SavedTag::Uint));
      write_varint(columns_.raw[OpValueNumber], *unsigned_value);
    } else {
      put(OpValueTag,
          static_cast<std::uint64_t>(std::get<bool>(scalar) ? SavedTag::True : SavedTag::False));
    }
  }

  void save_op(const Op& op, const OpId& id) {
    if (!continue_row(op)) {
      finish_row();
      start_row(op);
    }
    ++row_.length;
    previous_ = RowOp{op.action, op.object, op.reference,
                      OpId{id.counter + op.width() - 1, id.actor}, op.count};
    switch (op.action) {
      case OpAction::Put:
      case OpAction::DeleteKey:
        write_string(columns_.raw[OpKey], op.key);
        if (op.action == OpAction::Put) {
          save_value(op.value, id);
        }
        put(OpPredCount, op.pred.size());
        for (const OpId& pred : op.pred) {
          put(OpPredDelta, id.counter - pred.counter);
          put(OpPredActor, pred.actor);
        }
        break;
      case OpAction::Insert:
        save_value(op.value, id);
        break;
      case OpAction::InsertText:
        put(OpCount, op.count);
        note_text(id, op.count);
        inserted_.append(op.text);
        break;
      case OpAction::Erase:
        put(OpCount, op.count);
        break;
    }
  }

  // An actor's elements of consecutive ids inserted one after the other in history order share
  // a span.
  void note_text(const OpId& id, std::uint32_t count) {
    if (!spans_.empty()) {
      BaseTextSpan& last = spans_.back();
      if (last.actor == id.actor && last.counter + last.length == id.counter &&
          std::uint64_t{last.length} + count <= 0xFFFFFFFFu) {
        last.length += count;
        return;
      }
    }
    spans_.push_back({id.counter, id.actor, count, inserted_.size()});
  }

  // Whether `op` continues the row (making an erase row a backspace row at its second op).
  bool continue_row(const Op& op) {
    if (row_.length == 0 || op.action != previous_.action || op.object != previous_.object) {
      return false;
    }
    if (op.action == OpAction::InsertText) {
      return op.reference == previous_.last_id;
    }
    if (op.action != OpAction::Erase || op.reference.actor != previous_.reference.actor) {
      return false;
    }
    if (row_.action != RowAction::EraseBackward &&
        op.reference.counter == previous_.reference.counter + previous_.count) {
      return true;
    }
    if ((row_.action == RowAction::EraseBackward || row_.length == 1) &&
        op.reference.counter + op.count == previous_.reference.counter) {
      row_.action = RowAction::EraseBackward;
      return true;
    }
    return false;
  }

  void start_row(const Op& op) {
    previous_reference_ = row_reference_base(previous_, row_.action, previous_reference_);
    row_ = Row{static_cast<RowAction>(op.action),
               op.object.counter == 0 ? 0 : object_numbers_.at(op.object)};
    if (op.action == OpAction::Insert || op.action == OpAction::InsertText ||
        op.action == OpAction::Erase) {
      row_.has_reference = true;
      row_.reference_actor = op.reference.counter == 0 ? 0 : op.reference.actor + 1;
      row_.reference_delta = zigzag(static_cast<std::int64_t>(op.reference.counter) -
                                    static_cast<std::int64_t>(previous_reference_));
    }
  }

  void finish_row() {
    if (row_.length == 0) {
      return;
    }
    put(OpActionColumn, static_cast<std::uint64_t>(row_.action));
    put(OpObject, row_.object);
    put(OpRowLength, row_.length);
    if (row_.has_reference) {
      put(OpRefActor, row_.reference_actor);
      put(OpRefDelta, row_.reference_delta);
    }
  }

  struct Row {
    RowAction action = RowAction::Put;
    std::uint64_t object = 0;
    std::uint64_t length = 0;
    bool has_reference = false;
    std::uint64_t reference_actor = 0;
    std::uint64_t reference_delta = 0;
  };

  DocumentState& state_;
  std::uint32_t count_;
  Columns columns_;
  Utf8Text inserted_;                // in history order
  std::vector<BaseTextSpan> spans_;  // where each element's text lies in `inserted_`
  std::vector<std::uint64_t> last_counters_;
  std::unordered_map<OpId, std::uint64_t, OpIdHash> object_numbers_;
  Row row_;
  RowOp previous_;
  std::uint64_t previous_reference_ = 0;
};

// A new base holding the first `count` changes (read first when they are deferred).
SavedHistory rewritten_history(DocumentState& state, std::uint32_t count) {
  Saver saver(state, count);
  auto columns = compress_checked(saver.body(), Compression::SmallNumbers);
  SavedHistory saved;
  saved.base_last_counter = saver.last_counters();
  std::vector<std::uint8_t> base(save_magic.begin(), save_magic.end());
  base.push_back(text_section_version);
  write_varint(base, columns.size());
  write_bytes(base, columns);
  write_bytes(base,
              compress_checked(saver.text(base_text_layout(state, saved)), Compression::Small));
  write_varint(saved.bytes, base.size());
  write_crc32(saved.bytes, crc32_of(base));
  saved.base_offset = saved.bytes.size();
  saved.base_size = base.size();
  saved.base_count = count;
  write_bytes(saved.bytes, base);
  return saved;
}

// How a tail is written: by a save, or by a fold of the history kept in memory, which runs
// while the user types. Folds append tails of like size one after another: merging them would
// compress each change again at every fold, so a fold merges in only the smaller tails of
// saves.
enum class TailWriter { Save, Fold };

// Appends the changes the saved history lacks up to history position `end` as a tail, merged
// with the last tails that hold no more changes than it does (a fold's: than half of it).
void append_tail(DocumentState& state, SavedHistory& saved, std::uint32_t end,
                 TailWriter writer) {
  std::uint32_t first = saved.count();
  std::uint32_t count = end - first;
  const std::uint32_t fold_limit = count / 2;
  std::size_t merged_from = saved.bytes.size();
  while (!saved.tails.empty() &&
         saved.tails.back().count <= (writer == TailWriter::Fold ? fold_limit : count)) {
    count += saved.tails.back().count;
    merged_from = saved.tails.back().offset;
    saved.tails.pop_back();
  }
  std::vector<std::uint8_t> body;
  Reader merged(std::span(saved.bytes).subspan(merged_from));
  while (merged.ok() && !merged.at_end()) {
    // Written by this replica or checked when opened: cannot fail.
    auto tail = read_tail(merged.bytes(merged.varint()));
    body.insert(body.end(), tail->changes.begin(), tail->changes.end());
  }
  // About the size of a keystroke's encoding each: growing it by doubling copies it again.
  body.reserve(body.size() + std::size_t{64} * (end - first));
  for (std::size_t index = first; index < end; ++index) {
    auto change = state.change_bytes(index);
    write_varint(body, change.size());
    write_bytes(body, change);
  }
  saved.bytes.resize(merged_from);
  saved.tails.push_back({merged_from, count});
  write_tail(saved.bytes, count, body,
             writer == TailWriter::Fold ? Compression::Fast : Compression::Small);
}

// Brings the saved history up to the document's: appends what is new, or rewrites the whole
// once the tails would outgrow the base (never when the deferred history cannot be read).
const SavedHistory& current_history(DocumentState& state) {
  SavedHistory& saved = state.saved_history();
  std::uint32_t first = saved.count();
  auto total = static_cast<std::uint32_t>(state.history_size());
  if (!saved.bytes.empty() && first == total) {
    return saved;
  }
  std::uint32_t tails = first - saved.base_count + (total - first);
  if (saved.bytes.empty() || (tails > saved.base_count && state.load_history())) {
    saved = rewritten_history(state, total);
  } else {
    append_tail(state, saved, total, TailWriter::Save);
  }
  return saved;
}

}  // namespace

void extend_saved_history(DocumentState& state, std::uint32_t end) {
  SavedHistory& saved = state.saved_history();
  if (saved.bytes.empty()) {
    saved = rewritten_history(state, end);
  } else if (saved.count() < end) {
    append_tail(state, saved, end, TailWriter::Fold);
  }
}

std::vector<std::uint8_t> save_state(DocumentState& state) {
  const SavedHistory& history = current_history(state);
  SavedState& current = state.saved_state();
  auto total = static_cast<std::uint32_t>(state.history_size());
  std::uint32_t later = total - current.covers;
  // Opening applies the changes after the state; it is written anew once they would cost a
  // noticeable share of reading it (a change applies in about the time 256 bytes of state
  // take), or once the base holds changes the state does not.
  std::size_t later_bound = std::max<std::size_t>(64, current.section.size() / 256);
  if (current.section.empty() || history.base_count > current.covers || later > later_bound) {
    current.section = compress_checked(write_current_state(state), Compression::SmallNumbers);
    current.covers = total;
    later = 0;
  }
  std::vector<std::uint8_t> out(save_magic.begin(), save_magic.end());
  out.push_back(save_version);
  write_varint(out, later);
  write_varint(out, current.section.size());
  out.reserve(out.size() + current.section.size() + history.bytes.size());
  write_bytes(out, current.section);
  write_bytes(out, history.bytes);
  return out;
}

}  // namespace crdt::detail
