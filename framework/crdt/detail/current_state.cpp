#include "framework/crdt/detail/current_state.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "framework/crdt/detail/save.h"
#include "framework/crdt/detail/save_format.h"
#include "framework/crdt/detail/utf8.h"
#include "framework/crdt/detail/varint.h"

namespace crdt::detail {
namespace {

enum class SlotTag : std::uint8_t { String, Int, Uint, False, True, Object };

constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;

void write_id(std::vector<std::uint8_t>& out, const OpId& id) {
  write_varint(out, id.counter);
  write_varint(out, id.actor);
}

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
  std::uint64_t previous_end = index > 0 ? run_end(runs[index - 1]) : 0;
  std::uint64_t start = runs[index].first.counter;
  for (std::uint64_t back = 1; start != previous_end && back <= start_lookback && back < index;
       ++back) {
    if (run_end(runs[index - 1 - back]) == start) {
      return 2 * back - 1;
    }
  }
  return 2 * zigzag(static_cast<std::int64_t>(start - previous_end));
}

// A run as saved, with where a visible text run's text lies in the base (none: in the state).
struct SavedRun {
  Run run;
  std::optional<std::uint64_t> base_offset;
};

// Appends `run` to `runs`, joined to the last one when it continues it (as `joined_runs`) and
// its text, if any, continues the last one's in the base or is in the state as the last one's.
void append_saved(std::vector<SavedRun>& runs, const SavedRun& run) {
  if (!runs.empty()) {
    SavedRun& last = runs.back();
    bool text_continues =
        run.run.deleted || (last.base_offset.has_value() == run.base_offset.has_value() &&
                            (!run.base_offset || *last.base_offset + last.run.length ==
                                                     *run.base_offset));
    if (last.run.first.actor == run.run.first.actor && last.run.deleted == run.run.deleted &&
        run_end(last.run) == run.run.first.counter && text_continues &&
        std::uint64_t{last.run.length} + run.run.length <= 0xFFFFFFFFu) {
      last.run.length += run.run.length;
      return;
    }
  }
  runs.push_back(run);
}

// The runs of a text, each visible one cut where the base holds its text (`spans`, by actor and
// counter) and where not; appends the text the base lacks to `literal`, in order.
std::vector<SavedRun> text_runs(const Object& object, std::span<const BaseTextSpan> spans,
                                std::string& literal) {
  std::vector<SavedRun> runs;
  object.sequence->for_each_run([&](const Run& run) {
    if (run.deleted) {
      append_saved(runs, {run, std::nullopt});
      return;
    }
    for (std::uint32_t done = 0; done < run.length;) {
      OpId id{run.first.counter + done, run.first.actor};
      std::uint32_t left = run.length - done;
      // The first span ending after `id` of its actor.
      auto span = std::lower_bound(
          spans.begin(), spans.end(), id, [](const BaseTextSpan& candidate, const OpId& wanted) {
            return candidate.actor < wanted.actor ||
                   (candidate.actor == wanted.actor &&
                    candidate.counter + candidate.length <= wanted.counter);
          });
      bool found = span != spans.end() && span->actor == id.actor;
      SavedRun piece{Run{id, left, run.payload + done, false}, std::nullopt};
      if (found && span->counter <= id.counter) {
        piece.run.length = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(left, span->counter + span->length - id.counter));
        piece.base_offset = span->offset + (id.counter - span->counter);
      } else {
        if (found) {
          piece.run.length =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(left, span->counter - id.counter));
        }
        object.chars.copy(piece.run.payload, piece.run.length, literal);
      }
      append_saved(runs, piece);
      done += piece.run.length;
    }
  });
  return runs;
}

// Where each visible run's text lies, in order of first counter (and saved actor): 0 when the
// state holds it, else 1 + the zigzag change of the run's skew (first counter less its offset
// in the base's text) from the previous such run's. Text typed on in one place keeps its skew.
std::vector<std::size_t> by_first_counter(const std::vector<Run>& runs,
                                          const std::vector<std::uint32_t>& saved_actors) {
  std::vector<std::size_t> order;
  for (std::size_t index = 0; index < runs.size(); ++index) {
    if (!runs[index].deleted) {
      order.push_back(index);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return std::tie(runs[left].first.counter, saved_actors[left]) <
           std::tie(runs[right].first.counter, saved_actors[right]);
  });
  return order;
}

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

void write_sequence(std::vector<std::uint8_t>& out, const Object& object,
                    std::span<const BaseTextSpan> spans, std::vector<BaseTextSpan>& pointed) {
  write_varint(out, object.sequence->max_counter());
  // Field by field (every start, then every actor, length and deletion mark), where like
  // values sit together; starts are small numbers told from the runs before (`start_code`).
  if (object.kind == ObjectKind::List) {
    write_run_fields(out, joined_runs(*object.sequence));
    object.sequence->for_each_run([&](const Run& run) {
      for (std::uint32_t offset = 0; !run.deleted && offset < run.length; ++offset) {
        write_slot(out, object.values[run.payload + offset]);
      }
    });
    return;
  }
  std::string literal;
  auto saved = text_runs(object, spans, literal);
  std::vector<Run> runs;
  std::vector<std::uint32_t> actors;
  for (const SavedRun& run : saved) {
    runs.push_back(run.run);
    actors.push_back(run.run.first.actor);
  }
  write_run_fields(out, runs);
  std::uint64_t skew = 0;
  for (std::size_t index : by_first_counter(runs, actors)) {
    const SavedRun& run = saved[index];
    if (!run.base_offset) {
      write_varint(out, 0);
      continue;
    }
    std::uint64_t run_skew = run.run.first.counter - *run.base_offset;
    write_varint(out, 1 + zigzag(static_cast<std::int64_t>(run_skew - skew)));
    skew = run_skew;
    pointed.push_back({run.run.first.counter, run.run.first.actor, run.run.length,
                       static_cast<std::uint32_t>(*run.base_offset)});
  }
  write_string(out, literal);
}

class StateReader {
 public:
  StateReader(std::span<const std::uint8_t> body, std::uint8_t version, DocumentState& state)
      : reader_(body), version_(version), state_(state) {}

  std::expected<void, std::string> run(SavedHistory history, std::uint32_t later) {
    auto failed = [](const char* what) {
      return std::unexpected(std::string("damaged document: ") + what);
    };
    if (!read_actors()) {
      return failed("bad actor table");
    }
    std::uint64_t counter = reader_.varint();
    std::uint64_t history_size = reader_.varint();
    if (!reader_.ok() || counter > max_counter || history_size > 0xFFFFFFFFu) {
      return failed("bad counters");
    }
    std::uint32_t tails = history.count();
    if (std::uint64_t{tails} > history_size + later || history_size + later > 0xFFFFFFFFu) {
      return failed("the history's tails hold more changes than the history");
    }
    history.base_count = static_cast<std::uint32_t>(history_size + later) - tails;
    // The changes after the state's are read from the tails.
    if (history.base_count > history_size) {
      return failed("the state holds fewer changes than the history's base");
    }
    auto heads = read_records(history_size);
    auto latest = heads ? read_records(history_size) : std::nullopt;
    if (!heads || !latest || (history_size > 0 && heads->empty())) {
      return failed("bad heads");
    }
    if (!read_objects()) {
      return failed("bad object table");
    }
    for (const auto& object : state_.objects()) {
      if (!read_content(*object, history)) {
        return failed("bad object content");
      }
    }
    if (!reader_.ok() || !reader_.at_end()) {
      return failed("the saved state has trailing bytes");
    }
    std::sort(pointed_.begin(), pointed_.end(), base_text_less);
    history.base_text = std::move(pointed_);
    state_.defer_history(std::move(history), static_cast<std::uint32_t>(history_size),
                         std::move(*heads), std::move(*latest), counter);
    return {};
  }

 private:
  bool read_actors() {
    std::uint64_t count = reader_.varint();
    if (!reader_.ok() || count > reader_.remaining() / 16) {
      return false;
    }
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

  std::optional<std::uint32_t> actor() {
    std::uint64_t saved = reader_.varint();
    if (!reader_.ok() || saved >= actor_map_.size()) {
      return std::nullopt;
    }
    saved_actor_ = static_cast<std::uint32_t>(saved);
    return actor_map_[saved];
  }

  std::optional<OpId> id() {
    std::uint64_t counter = reader_.varint();
    auto owner = actor();
    if (!owner || counter > max_counter || (counter == 0) != (*owner == 0)) {
      return std::nullopt;
    }
    return OpId{counter, *owner};
  }

  // Change records (history position, hash, author, greatest counter, version).
  std::optional<std::vector<std::pair<std::uint32_t, ChangeRecord>>> read_records(
      std::uint64_t history_size) {
    std::uint64_t count = reader_.varint();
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
      if (object_id->counter == 0 || state_.object(*object_id) != nullptr) {
        return false;
      }
      state_.add_object(static_cast<ObjectKind>(kind), *object_id);
    }
    return true;
  }

  std::optional<Slot> slot() {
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
        if (!child || child->counter == 0 || state_.object(*child) == nullptr) {
          return std::nullopt;
        }
        return Slot{*child};
      }
    }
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
    std::vector<std::uint32_t> saved_actors;
    auto read_actor = [&](Run& run) {
      auto owner = actor();
      run.first.actor = owner.value_or(0);
      saved_actors.push_back(saved_actor_);
      return owner && *owner != 0;
    };
    auto read_length = [&](Run& run) {
      std::uint64_t length = reader_.varint();
      if (length == 0 || length - 1 > sequence_counter - run.first.counter) {
        return false;
      }
      run.length = static_cast<std::uint32_t>(length);
      previous_end = run.first.counter + length;
      return true;
    };
    auto read_deleted = [&](Run& run) {
      std::uint8_t deleted = reader_.byte();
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
        std::uint64_t back = (code + 1) / 2;
        if (code % 2 == 1 && back >= index) {
          return false;
        }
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
        std::uint64_t start = previous_end + static_cast<std::uint64_t>(unzigzag(reader_.varint()));
        if (!place(run, start) || !read_actor(run) || !read_length(run) ||
            !read_deleted(run)) {
          return false;
        }
      }
    }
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
      if (!read_text(runs, saved_actors, history, text)) {
        return false;
      }
      object.chars.append(text);
    } else {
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
    object.sequence->finish_filling(sequence_counter);
    return true;
  }

  // The visible text of `runs` into `text`: where each run's lies (`by_first_counter`), then the
  // text the state holds itself.
  bool read_text(const std::vector<Run>& runs, const std::vector<std::uint32_t>& saved_actors,
                 const SavedHistory& history, std::string& text) {
    auto order = by_first_counter(runs, saved_actors);
    if (order.size() > reader_.remaining()) {
      return false;
    }
    std::vector<std::optional<std::uint64_t>> offsets(runs.size());
    std::uint64_t skew = 0;
    for (std::size_t index : order) {
      std::uint64_t code = reader_.varint();
      if (code != 0) {
        skew += static_cast<std::uint64_t>(unzigzag(code - 1));
        offsets[index] = runs[index].first.counter - skew;
      }
    }
    std::string literal_bytes = reader_.string();
    Utf8Text literal;
    if (!reader_.ok() || !count_code_points(literal_bytes)) {
      return false;
    }
    literal.append(literal_bytes);
    std::size_t literal_used = 0;
    for (std::size_t index = 0; index < runs.size(); ++index) {
      const Run& run = runs[index];
      if (run.deleted) {
        continue;
      }
      if (!offsets[index]) {
        if (run.length > literal.size() - literal_used) {
          return false;
        }
        literal.copy(literal_used, run.length, text);
        literal_used += run.length;
        continue;
      }
      const Utf8Text* base = base_text(history);
      std::uint64_t offset = *offsets[index];
      if (base == nullptr || offset > base->size() || run.length > base->size() - offset) {
        return false;
      }
      base->copy(offset, run.length, text);
      pointed_.push_back({run.first.counter, run.first.actor, run.length,
                          static_cast<std::uint32_t>(offset)});
    }
    return literal_used == literal.size();
  }

  // The inserted text of the history's base, inflated on first use; none when it cannot be.
  const Utf8Text* base_text(const SavedHistory& history) {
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
  std::uint32_t saved_actor_ = 0;  // the saved number of the actor `actor()` read last
  std::optional<Utf8Text> base_text_;
  std::vector<BaseTextSpan> pointed_;  // where the visible text read lies in the base
};

}  // namespace

std::vector<std::uint8_t> write_current_state(DocumentState& state) {
  std::vector<std::uint8_t> out;
  write_varint(out, state.actors.size() - 1);
  for (std::uint32_t index = 1; index < state.actors.size(); ++index) {
    write_bytes(out, state.actors.at(index).bytes);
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
  write_varint(out, state.objects().size());
  for (const auto& object : state.objects()) {
    out.push_back(static_cast<std::uint8_t>(object->kind));
    write_id(out, object->id);
  }
  std::vector<BaseTextSpan>& spans = state.saved_history().base_text;
  std::vector<BaseTextSpan> pointed;
  for (const auto& object : state.objects()) {
    if (object->kind != ObjectKind::Map) {
      write_sequence(out, *object, spans, pointed);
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
  std::sort(pointed.begin(), pointed.end(), base_text_less);
  spans = std::move(pointed);
  return out;
}

std::expected<void, std::string> read_current_state(std::span<const std::uint8_t> body,
                                                    SavedHistory history, std::uint32_t later,
                                                    std::uint8_t version, DocumentState& state) {
  return StateReader(body, version, state).run(std::move(history), later);
}

}  // namespace crdt::detail
