/*
 * Saves and loads a document's current state: the actor table, each actor's greatest counter in
 * the history's base, counters, head and latest change records, the object table, and each
 * object's content. `write_current_state` emits the fields in this order and `StateReader::run`
 * reads them back in the same order, checking every count and id. Sequences are stored as runs
 * with compressed starts. Text elements that the history's base already holds are left out and
 * read back from the base's text instead. `base_text_layout` gives the order in which the reader
 * consumes that base text.
 */
#include "framework/crdt/detail/current_state.h"

#include <algorithm>

#include "framework/crdt/detail/save.h"
#include "framework/crdt/detail/save_format.h"
#include "framework/crdt/detail/utf8.h"
#include "framework/crdt/detail/varint.h"

namespace crdt::detail {
namespace {

// These values are written as bytes in saved data, so their order must stay fixed for saved
// documents to read back.
enum class SlotTag : std::uint8_t { String, Int, Uint, False, True, Object };

// The upper bound for every counter read back; larger values are refused as damage.
constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;

// The actor is written by this document's actor number. The reader maps it back through the saved
// actor table, whose order matches these numbers.
void write_id(std::vector<std::uint8_t>& out, const OpId& id) {
  write_varint(out, id.counter);
  write_varint(out, id.actor);
}

// A one-byte tag followed by the value: an object id, a length-prefixed string, a zigzagged or
// plain varint. Booleans are the tag alone.
void write_slot(std::vector<std::uint8_t>& out, const Slot& slot) {
  if (const auto* child = std::get_if<OpId>(&slot)) {
    out.push_back(static_cast<std::uint8_t>(SlotTag::Object));
    write_id(out, *child);
    return;
  }
  const auto& scalar = std::get<Scalar>(slot);
  if (const auto* text = std::get_if<std::string>(&scalar)) {
    out.push_back(static_cast<std::uint8_t>(SlotTag::String));
    write_string(out, *text);
  } else if (const auto* signed_value = std::get_if<std::int64_t>(&scalar)) {
    out.push_back(static_cast<std::uint8_t>(SlotTag::Int));
    write_varint(out, zigzag(*signed_value));
  } else if (const auto* unsigned_value = std::get_if<std::uint64_t>(&scalar)) {
    out.push_back(static_cast<std::uint8_t>(SlotTag::Uint));
    write_varint(out, *unsigned_value);
  } else {
    out.push_back(
        static_cast<std::uint8_t>(std::get<bool>(scalar) ? SlotTag::True : SlotTag::False));
  }
}

// Neighbouring runs of one actor with consecutive ids and the same deletion state are one
// run as far as order and ids go (an element's origin is not kept: order is), so the saved
// state joins them; a run of typing that was deleted character by character becomes one.
std::vector<Run> joined_runs(const Sequence& sequence) {
  std::vector<Run> runs;
  sequence.for_each_run([&](const Run& run) {
    if (!runs.empty()) {
      Run& last = runs.back();
      // For example, deleted runs of actor 2 at counter 10, length 3, and counter 13, length 1,
      // join into one deleted run at counter 10 with length 4.
      if (last.first.actor == run.first.actor && last.deleted == run.deleted &&
          last.first.counter + last.length == run.first.counter &&
          std::uint64_t{last.length} + run.length <= 0xFFFFFFFFu) {
        last.length += run.length;
        return;
      }
    }
    runs.push_back(run);
  });
  return runs;
}

// How far back a run's start is looked for among the ends of the runs before it.
constexpr std::uint64_t start_lookback = 63;

std::uint64_t run_end(const Run& run) { return run.first.counter + run.length; }

// A run's start as stored field by field: 2k-1 when it is the end of the k-th run before the
// previous one (the rest of a run that an insertion split, or text typed on after it), else
// twice the zigzag distance from the previous run's end.
std::uint64_t start_code(const std::vector<Run>& runs, std::size_t index) {
  // The first run is measured from 0, as the reader's `previous_end` starts at 0.
  std::uint64_t previous_end = index > 0 ? run_end(runs[index - 1]) : 0;
  std::uint64_t start = runs[index].first.counter;
  // Only runs at least two back are searched, since the previous run's end is the even code 0.
  // `back < index` keeps `index - 1 - back` in range.
  for (std::uint64_t back = 1; start != previous_end && back <= start_lookback && back < index;
       ++back) {
    if (run_end(runs[index - 1 - back]) == start) {
      return 2 * back - 1;
    }
  }
  // Even codes are distances. With runs ending at 6 and 23, a run starting at 6 gets code 1 (back
  // = 1). A run starting right at 23 gets 0.
  return 2 * zigzag(static_cast<std::int64_t>(start - previous_end));
}

// Count, then all start codes, then all actors, lengths and deletion bytes, in the order
// `read_sequence` expects for `runs_save_version` and later.
void write_run_fields(std::vector<std::uint8_t>& out, const std::vector<Run>& runs) {
  write_varint(out, runs.size());
  for (std::size_t index = 0; index < runs.size(); ++index) {
    write_varint(out, start_code(runs, index));
  }
  for (const Run& run : runs) {
    write_varint(out, run.first.actor);
  }
  for (const Run& run : runs) {
    write_varint(out, run.length);
  }
  for (const Run& run : runs) {
    out.push_back(run.deleted ? 1 : 0);
  }
}

// The number of the first elements of `run` that the base holds (a run's counters grow).
std::uint32_t base_part(const Run& run, const SavedHistory& history) {
  // `in_base` tests only the first element. Since counters grow along a run, the base part is a
  // prefix.
  if (!history.in_base(run.first)) {
    return 0;
  }
  // Example: a run at counter 8 with length 5, whose actor's greatest base counter is 10, has 3
  // elements (8, 9, 10) in the base.
  std::uint64_t last = history.base_last_counter[run.first.actor];
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(run.length, last - run.first.counter + 1));
}

void write_sequence(std::vector<std::uint8_t>& out, const Object& object,
                    const SavedHistory& history) {
  // The sequence's greatest counter comes first. The reader bounds every run against it.
  write_varint(out, object.sequence->max_counter());
  // Field by field (every start, then every actor, length and deletion mark), where like
  // values sit together; starts are small numbers told from the runs before (`start_code`).
  write_run_fields(out, joined_runs(*object.sequence));
  if (object.kind == ObjectKind::List) {
    // Values come from the unjoined runs. Their visible elements are in the same order as the
    // joined runs', which is the order the reader assigns payloads.
    object.sequence->for_each_run([&](const Run& run) {
      for (std::uint32_t offset = 0; !run.deleted && offset < run.length; ++offset) {
        write_slot(out, object.values[run.payload + offset]);
      }
    });
    return;
  }
  // The visible text the base lacks; the rest is read from the base's.
  std::string text;
  // Only each run's non-base part is written. `read_text` rebuilds the rest in the same run order
  // from the base text.
  object.sequence->for_each_run([&](const Run& run) {
    std::uint32_t in_base = base_part(run, history);
    if (!run.deleted && in_base < run.length) {
      object.chars.copy(run.payload + in_base, run.length - in_base, text);
    }
  });
  write_string(out, text);
}

// Reads one saved state into `state`. It is used once per body through `run`, because the actor
// map and the base-text position build up as reading goes.
class StateReader {
 public:
  StateReader(std::span<const std::uint8_t> body, std::uint8_t version, DocumentState& state)
      : reader_(body), version_(version), state_(state) {}

  // `later` counts the changes saved after this state. `history.count()` counts the changes its
  // tails hold, and together they fix the size of the base.
  std::expected<void, std::string> run(SavedHistory history, std::uint32_t later) {
    auto failed = [](const char* what) {
      return std::unexpected(std::string("damaged document: ") + what);
    };
    if (!read_actors() || !read_base_counters(history)) {
      return failed("bad actor table");
    }
    // `counter` is the document's greatest counter, handed on to `defer_history`.
    std::uint64_t counter = reader_.varint();
    std::uint64_t history_size = reader_.varint();
    if (!reader_.ok() || counter > max_counter || history_size > 0xFFFFFFFFu) {
      return failed("bad counters");
    }
    std::uint32_t tails = history.count();
    if (std::uint64_t{tails} > history_size + later || history_size + later > 0xFFFFFFFFu) {
      return failed("the history's tails hold more changes than the history");
    }
    // Example: 100 changes in the state, 5 later and 20 in the tails give a base of 85. The base
    // must lie within the state's 100 changes.
    history.base_count = static_cast<std::uint32_t>(history_size + later) - tails;
    // The changes after the state's are read from the tails.
    if (history.base_count > history_size) {
      return failed("the state holds fewer changes than the history's base");
    }
    // Heads are read first, then latest records. A non-empty history must have a head.
    auto heads = read_records(history_size);
    auto latest = heads ? read_records(history_size) : std::nullopt;
    if (!heads || !latest || (history_size > 0 && heads->empty())) {
      return failed("bad heads");
    }
    if (!read_objects()) {
      return failed("bad object table");
    }
    // Every object is in the table before any content is read, so object values may name objects
    // that come later.
    for (const auto& object : state_.objects()) {
      if (!read_content(*object, history)) {
        return failed("bad object content");
      }
    }
    // The reader's error state covers every read before this, so a short or malformed body fails
    // here too.
    if (!reader_.ok() || !reader_.at_end()) {
      return failed("the saved state has trailing bytes");
    }
    // The base text must be used up exactly: each base element belongs to some text run.
    if (base_text_ && base_used_ != base_text_->size()) {
      return failed("the history's text holds more than the state's elements");
    }
    state_.defer_history(std::move(history), static_cast<std::uint32_t>(history_size),
                         std::move(*heads), std::move(*latest), counter);
    return {};
  }

 private:
  // Each actor's greatest counter in the base (version 7), by this document's actor numbers.
  bool read_base_counters(SavedHistory& history) {
    // Older versions store no base counters. The vector then stays as given, so every text element
    // is read from the state's own text.
    if (version_ < text_section_version) {
      return true;
    }
    // Indexed by this document's actor numbers. Entry `actor_map_[saved]` receives the saved
    // actor's counter. Saved index 0 is skipped.
    history.base_last_counter.assign(state_.actors.size(), 0);
    for (std::size_t saved = 1; saved < actor_map_.size(); ++saved) {
      std::uint64_t counter = reader_.varint();
      if (!reader_.ok() || counter > max_counter) {
        return false;
      }
      history.base_last_counter[actor_map_[saved]] = counter;
    }
    return true;
  }

  bool read_actors() {
    std::uint64_t count = reader_.varint();
    // Each actor takes 16 bytes, so a larger count cannot fit and is refused before the loop.
    if (!reader_.ok() || count > reader_.remaining() / 16) {
      return false;
    }
    // Saved index 0 maps to local actor 0, which the ids of the root and sequence heads use.
    actor_map_.push_back(0);
    for (std::uint64_t index = 0; index < count; ++index) {
      ActorId actor;
      reader_.fixed(actor.bytes);
      if (!reader_.ok() || actor == ActorId{}) {
        return false;
      }
      actor_map_.push_back(state_.actors.intern(actor));
    }
    return true;
  }

  // Reads a saved actor index and returns this document's number for it. An index beyond the saved
  // table fails.
  std::optional<std::uint32_t> actor() {
    std::uint64_t saved = reader_.varint();
    if (!reader_.ok() || saved >= actor_map_.size()) {
      return std::nullopt;
    }
    return actor_map_[saved];
  }

  std::optional<OpId> id() {
    std::uint64_t counter = reader_.varint();
    auto owner = actor();
    // A counter of 0 must go with actor 0 and nothing else, so each id has only one encoding.
    if (!owner || counter > max_counter || (counter == 0) != (*owner == 0)) {
      return std::nullopt;
    }
    return OpId{counter, *owner};
  }

  // Change records (history position, hash, author, greatest counter, version).
  std::optional<std::vector<std::pair<std::uint32_t, ChangeRecord>>> read_records(
      std::uint64_t history_size) {
    std::uint64_t count = reader_.varint();
    // Each record holds at least a 32-byte hash, which bounds `count` by the bytes left. No record
    // set can hold more than the history.
    if (!reader_.ok() || count > history_size || count > reader_.remaining() / 32) {
      return std::nullopt;
    }
    std::vector<std::pair<std::uint32_t, ChangeRecord>> records;
    for (std::uint64_t index = 0; index < count; ++index) {
      std::uint64_t position = reader_.varint();
      ChangeRecord record;
      reader_.fixed(record.hash.bytes);
      auto author = actor();
      record.last_counter = reader_.varint();
      std::uint8_t version = reader_.byte();
      // A record needs a real author, a position inside the history, a counter in
      // 1..`max_counter`, and one of the two change versions.
      if (!author || *author == 0 || position >= history_size || record.last_counter == 0 ||
          record.last_counter > max_counter ||
          (version != change_version_hashed_deps && version != change_version_compact)) {
        return std::nullopt;
      }
      record.author = *author;
      record.version = version;
      records.emplace_back(static_cast<std::uint32_t>(position), record);
    }
    return records;
  }

  bool read_objects() {
    std::uint64_t count = reader_.varint();
    // At least the root must be listed. Each entry takes at least one byte, which bounds `count`.
    if (!reader_.ok() || count == 0 || count > reader_.remaining()) {
      return false;
    }
    for (std::uint64_t index = 0; index < count; ++index) {
      std::uint8_t kind = reader_.byte();
      auto object_id = id();
      if (!object_id || kind > static_cast<std::uint8_t>(ObjectKind::Text)) {
        return false;
      }
      // The root comes first and exists already; every other object is new.
      if (index == 0) {
        if (object_id->counter != 0 || kind != static_cast<std::uint8_t>(ObjectKind::Map)) {
          return false;
        }
        continue;
      }
      // A zero counter or an id already present would make two objects share an id, so either is
      // damage.
      if (object_id->counter == 0 || state_.object(*object_id) != nullptr) {
        return false;
      }
      state_.add_object(static_cast<ObjectKind>(kind), *object_id);
    }
    return true;
  }

  std::optional<Slot> slot() {
    // An unknown tag falls out of the switch and is refused.
    auto tag = static_cast<SlotTag>(reader_.byte());
    switch (tag) {
      case SlotTag::String:
        return Slot{Scalar{reader_.string()}};
      case SlotTag::Int:
        return Slot{Scalar{unzigzag(reader_.varint())}};
      case SlotTag::Uint:
        return Slot{Scalar{reader_.varint()}};
      case SlotTag::False:
        return Slot{Scalar{false}};
      case SlotTag::True:
        return Slot{Scalar{true}};
      case SlotTag::Object: {
        auto child = id();
        // A child must name an object already in the object table, never the root.
        if (!child || child->counter == 0 || state_.object(*child) == nullptr) {
          return std::nullopt;
        }
        return Slot{*child};
      }
    }
    // Scalar reads may have failed inside `reader_`. `read_map` checks `reader_.ok()` before
    // returning.
    return std::nullopt;
  }

  bool read_content(Object& object, const SavedHistory& history) {
    if (object.kind == ObjectKind::Map) {
      return read_map(object);
    }
    return read_sequence(object, history);
  }

  bool read_map(Object& object) {
    std::uint64_t keys = reader_.varint();
    // A key with no entries is never written, so a count of 0 is refused. Repeated keys are
    // refused as well, so one map has one encoding.
    if (!reader_.ok() || keys > reader_.remaining()) {
      return false;
    }
    for (std::uint64_t key_index = 0; key_index < keys; ++key_index) {
      std::string key = reader_.string();
      std::uint64_t count = reader_.varint();
      if (!reader_.ok() || count == 0 || count > reader_.remaining() ||
          object.entries.contains(key)) {
        return false;
      }
      auto& entries = object.entries[key];
      for (std::uint64_t index = 0; index < count; ++index) {
        auto entry_id = id();
        auto value = entry_id ? slot() : std::nullopt;
        if (!value || entry_id->counter == 0) {
          return false;
        }
        entries.push_back({*entry_id, std::move(*value)});
      }
    }
    return reader_.ok();
  }

  bool read_sequence(Object& object, const SavedHistory& history) {
    std::uint64_t sequence_counter = reader_.varint();
    std::uint64_t count = reader_.varint();
    // Each run takes at least four bytes, one per field, so `count` is bounded before `runs` is
    // sized.
    if (!reader_.ok() || sequence_counter > max_counter || count > reader_.remaining() / 4) {
      return false;
    }
    // Each run's fields one after another (versions 3 to 5), or field by field.
    std::vector<Run> runs(count);
    std::uint64_t previous_end = 0;
    // Counters wrap: a start below 1 reads as one above every counter.
    auto place = [&](Run& run, std::uint64_t start) {
      if (start == 0 || start > sequence_counter) {
        return false;
      }
      run.first.counter = start;
      return true;
    };
    auto read_actor = [&](Run& run) {
      auto owner = actor();
      run.first.actor = owner.value_or(0);
      return owner && *owner != 0;
    };
    auto read_length = [&](Run& run) {
      std::uint64_t length = reader_.varint();
      // The run's last counter, start + length - 1, must not pass `sequence_counter`. With a
      // sequence counter of 10 and a start of 8, lengths 1 to 3 pass.
      if (length == 0 || length - 1 > sequence_counter - run.first.counter) {
        return false;
      }
      run.length = static_cast<std::uint32_t>(length);
      previous_end = run.first.counter + length;
      return true;
    };
    auto read_deleted = [&](Run& run) {
      std::uint8_t deleted = reader_.byte();
      // Only 0 and 1 are accepted.
      run.deleted = deleted == 1;
      return deleted <= 1;
    };
    if (version_ >= runs_save_version) {
      // A start is told from the ends of the runs before it, known once their lengths are.
      std::vector<std::uint64_t> start_codes(count);
      for (auto& code : start_codes) {
        code = reader_.varint();
      }
      for (Run& run : runs) {
        if (!read_actor(run)) {
          return false;
        }
      }
      for (std::size_t index = 0; index < runs.size(); ++index) {
        std::uint64_t code = start_codes[index];
        // An odd code 2k-1 gives back = k. An even code's `back` is unused.
        std::uint64_t back = (code + 1) / 2;
        // `back < index` keeps `index - 1 - back` at or after 0. The run read from there already
        // has its length, because runs are placed in order.
        if (code % 2 == 1 && back >= index) {
          return false;
        }
        // `previous_end` is the previous run's end, as `read_length` sets it, which is the value
        // the writer measured from.
        std::uint64_t start =
            code % 2 == 1 ? run_end(runs[index - 1 - back])
                          : previous_end + static_cast<std::uint64_t>(unzigzag(code / 2));
        if (!place(runs[index], start) || !read_length(runs[index])) {
          return false;
        }
      }
      for (Run& run : runs) {
        if (!read_deleted(run)) {
          return false;
        }
      }
    } else {
      for (Run& run : runs) {
        // Older layout: each run's start is the zigzag distance from the previous run's end,
        // followed by its actor, length and deletion byte.
        std::uint64_t start = previous_end + static_cast<std::uint64_t>(unzigzag(reader_.varint()));
        if (!place(run, start) || !read_actor(run) || !read_length(run) ||
            !read_deleted(run)) {
          return false;
        }
      }
    }
    // Each visible run's payload is the index of its first element among the visible elements.
    // Deleted runs take none.
    std::uint64_t visible = 0;
    for (Run& run : runs) {
      if (!run.deleted) {
        run.payload = static_cast<std::uint32_t>(visible);
        visible += run.length;
      }
      if (visible > 0xFFFFFFFFu) {
        return false;
      }
      object.sequence->append_run(run);
    }
    if (object.kind == ObjectKind::List) {
      // Every value takes at least one byte. This bounds the loop before any values are read.
      if (visible > reader_.remaining()) {
        return false;
      }
      for (std::uint64_t index = 0; index < visible; ++index) {
        auto value = slot();
        if (!value) {
          return false;
        }
        object.values.push_back(std::move(*value));
      }
    } else if (version_ >= text_section_version) {
      std::string text;
      if (!read_text(runs, history, text)) {
        return false;
      }
      object.chars.append(text);
    } else {
      // An impossible size asks for one byte more than remains, which makes `reader_` fail, and
      // that failure is caught below.
      std::uint64_t size = reader_.varint();
      auto utf8 =
          reader_.bytes(reader_.ok() && size <= reader_.remaining() ? static_cast<std::size_t>(size)
                                                                    : reader_.remaining() + 1);
      std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
      auto code_points = count_code_points(text);
      if (!reader_.ok() || !code_points || *code_points != visible) {
        return false;
      }
      object.chars.append(text);
    }
    // Called only after all runs are appended and the content is read.
    object.sequence->finish_filling(sequence_counter);
    return true;
  }

  // The visible text of `runs` into `text`: the elements the base holds read on from its text,
  // the others from the state's.
  bool read_text(const std::vector<Run>& runs, const SavedHistory& history, std::string& text) {
    // The state's own bytes must be whole UTF-8 before they are split by code points.
    std::string own_bytes = reader_.string();
    Utf8Text own;
    if (!reader_.ok() || !count_code_points(own_bytes)) {
      return false;
    }
    own.append(own_bytes);
    std::size_t own_used = 0;
    // Runs are walked in order. Base elements are taken from `base_used_` onward, and own elements
    // from `own_used` onward.
    for (const Run& run : runs) {
      std::uint32_t in_base = base_part(run, history);
      if (in_base > 0) {
        const Utf8Text* base = base_text(history);
        // The subtraction cannot wrap, because `base_used_` only grows by amounts checked against
        // the remaining size.
        if (base == nullptr || in_base > base->size() - base_used_) {
          return false;
        }
        if (!run.deleted) {
          base->copy(base_used_, in_base, text);
        }
        // Deleted base elements are still passed over, because the base text holds every inserted
        // element in the order `base_text_layout` gives.
        base_used_ += in_base;
      }
      std::uint32_t rest = run.length - in_base;
      if (!run.deleted && rest > 0) {
        if (rest > own.size() - own_used) {
          return false;
        }
        own.copy(own_used, rest, text);
        own_used += rest;
      }
    }
    // Leftover own text means the state holds more text than its runs use, so the body is refused.
    return own_used == own.size();
  }

  // The inserted text of the history's base, inflated on first use; none when it cannot be.
  const Utf8Text* base_text(const SavedHistory& history) {
    // The base text is inflated once and shared by all text objects. `base_used_` carries the
    // position from one object to the next.
    if (!base_text_) {
      auto bytes = read_base_text(history.base());
      std::string_view text(reinterpret_cast<const char*>(bytes ? bytes->data() : nullptr),
                            bytes ? bytes->size() : 0);
      if (!bytes || !count_code_points(text)) {
        return nullptr;
      }
      base_text_.emplace().append(text);
    }
    return &*base_text_;
  }

  Reader reader_;
  std::uint8_t version_;
  DocumentState& state_;
  std::vector<std::uint32_t> actor_map_;
  std::optional<Utf8Text> base_text_;
  std::size_t base_used_ = 0;  // code points of `base_text_` read
};

}  // namespace

std::vector<std::uint8_t> write_current_state(DocumentState& state) {
  std::vector<std::uint8_t> out;
  // Actor 0 is not written. Saved index i is this document's actor i, which `read_actors` relies
  // on.
  write_varint(out, state.actors.size() - 1);
  for (std::uint32_t index = 1; index < state.actors.size(); ++index) {
    write_bytes(out, state.actors.at(index).bytes);
  }
  const SavedHistory& history = state.saved_history();
  for (std::uint32_t index = 1; index < state.actors.size(); ++index) {
    // Actors the base does not know are given 0.
    write_varint(out,
                 index < history.base_last_counter.size() ? history.base_last_counter[index] : 0);
  }
  write_varint(out, state.max_counter());
  write_varint(out, state.history_size());
  auto write_records = [&](const std::vector<std::pair<std::uint32_t, ChangeRecord>>& records) {
    write_varint(out, records.size());
    for (const auto& [position, record] : records) {
      write_varint(out, position);
      write_bytes(out, record.hash.bytes);
      write_varint(out, record.author);
      write_varint(out, record.last_counter);
      out.push_back(record.version);
    }
  };
  write_records(state.head_records());
  write_records(state.latest_records());
  // The root must come first, as `read_objects` requires.
  write_varint(out, state.objects().size());
  for (const auto& object : state.objects()) {
    out.push_back(static_cast<std::uint8_t>(object->kind));
    write_id(out, object->id);
  }
  // Contents follow in the same object order. Map entries are listed with their ids and values.
  for (const auto& object : state.objects()) {
    if (object->kind != ObjectKind::Map) {
      write_sequence(out, *object, history);
      continue;
    }
    // In key order: the same document always saves to the same bytes.
    std::vector<const std::string*> keys;
    for (const auto& [key, entries] : object->entries) {
      if (!entries.empty()) {
        keys.push_back(&key);
      }
    }
    std::sort(keys.begin(), keys.end(),
              [](const std::string* left, const std::string* right) { return *left < *right; });
    write_varint(out, keys.size());
    for (const std::string* key : keys) {
      const auto& entries = object->entries.at(*key);
      write_string(out, *key);
      write_varint(out, entries.size());
      for (const MapEntry& entry : entries) {
        write_id(out, entry.id);
        write_slot(out, entry.value);
      }
    }
  }
  return out;
}

// Each text object's base runs, in object and run order: start counter, actor, element count and
// offset into the base text. Deleted runs count too. Offsets add up from 0, matching how
// `read_text` consumes the base text through `base_used_`.
std::vector<BaseTextSpan> base_text_layout(const DocumentState& state,
                                           const SavedHistory& history) {
  std::vector<BaseTextSpan> spans;
  std::uint64_t offset = 0;
  for (const auto& object : state.objects()) {
    if (object->kind != ObjectKind::Text) {
      continue;
    }
    object->sequence->for_each_run([&](const Run& run) {
      if (std::uint32_t in_base = base_part(run, history); in_base > 0) {
        spans.push_back({run.first.counter, run.first.actor, in_base, offset});
        offset += in_base;
      }
    });
  }
  return spans;
}

// `later`, `version` and `history` are those described for `StateReader::run`. On failure the
// message begins "damaged document: ".
std::expected<void, std::string> read_current_state(std::span<const std::uint8_t> body,
                                                    SavedHistory history, std::uint32_t later,
                                                    std::uint8_t version, DocumentState& state) {
  return StateReader(body, version, state).run(std::move(history), later);
}

}  // namespace crdt::detail
