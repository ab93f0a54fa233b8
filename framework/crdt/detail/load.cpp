// Loading the saved form. A history document (versions 1 and 2, and the runs forms of a base):
// its body read by `history_body.h`. Versions 3 to 7: read the current state, check the
// history's checksums and defer it. Every count read from the input is bounded before it
// sizes anything.
#include <algorithm>
#include <limits>

#include "framework/crdt/detail/current_state.h"
#include "framework/crdt/detail/history_body.h"
#include "framework/crdt/detail/save.h"
#include "framework/crdt/detail/save_format.h"
#include "framework/crdt/detail/save_section.h"

namespace crdt::detail {
namespace {

// Magic and version; the version, or an error.
std::expected<std::uint8_t, std::string> read_preamble(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  auto magic = reader.bytes(save_magic.size());
  if (!reader.ok() || !std::equal(magic.begin(), magic.end(), save_magic.begin())) {
    return std::unexpected("not a saved document");
  }
  std::uint8_t version = reader.byte();
  if (!reader.ok() || version == 0 || version > save_version) {
    return std::unexpected("unknown saved document version " + std::to_string(version));
  }
  return version;
}

// The history of a version 3 document (the CRC-32 of a base, the base) in the stored form of
// version 4 (its length, its CRC-32, the base).
std::optional<SavedHistory> base_only_history(std::span<const std::uint8_t> rest) {
  auto checksum = read_crc32(rest);
  if (!checksum || *checksum != crc32_of(rest.subspan(4))) {
    return std::nullopt;
  }
  SavedHistory saved;
  write_varint(saved.bytes, rest.size() - 4);
  write_bytes(saved.bytes, rest);
  saved.base_offset = saved.bytes.size() - (rest.size() - 4);
  saved.base_size = rest.size() - 4;
  return saved;
}

// The history of a version 4 document, every CRC-32 checked; its base's change count is left
// to the state, which knows the whole history's.
std::optional<SavedHistory> stored_history(std::span<const std::uint8_t> rest) {
  SavedHistory saved;
  saved.bytes.assign(rest.begin(), rest.end());
  Reader reader(saved.bytes);
  saved.base_size = reader.varint();
  auto checksum = read_crc32(reader.bytes(4));
  saved.base_offset = saved.bytes.size() - reader.remaining();
  if (!reader.ok() || !checksum || saved.base_size > reader.remaining() ||
      *checksum != crc32_of(reader.bytes(saved.base_size))) {
    return std::nullopt;
  }
  std::uint64_t total = 0;
  while (!reader.at_end()) {
    std::size_t offset = saved.bytes.size() - reader.remaining();
    std::uint64_t length = reader.varint();
    auto count = reader.ok() && length <= reader.remaining()
                     ? intact_tail_count(reader.bytes(length))
                     : std::nullopt;
    total += count.value_or(0);
    if (!count || *count == 0 || total > 0xFFFFFFFFu) {
      return std::nullopt;
    }
    saved.tails.push_back({offset, static_cast<std::uint32_t>(*count)});
  }
  return saved;
}

std::expected<std::unique_ptr<DocumentState>, std::string> load_history_into(
    std::span<const std::uint8_t> bytes, std::unique_ptr<DocumentState> state, bool replay,
    std::span<const BaseTextSpan> text_layout = {},
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  auto base = read_base(bytes);
  if (!base) {
    return std::unexpected(base.error());
  }
  return read_history_body(base->body, {base->text, text_layout}, base->version, std::move(state),
                           replay, limit);
}

// A base's version, its columns' section and what follows it (the text section from version 7
// on).
struct BaseSections {
  std::uint8_t version = 0;
  std::span<const std::uint8_t> columns;
  std::optional<std::uint64_t> columns_length;  // none: to the end
};

std::expected<BaseSections, std::string> base_sections(std::span<const std::uint8_t> base) {
  auto version = read_preamble(base);
  if (!version) {
    return std::unexpected(version.error());
  }
  if (*version > history_save_version && *version < runs_save_version) {
    return std::unexpected("damaged document: the history is of version " +
                           std::to_string(*version));
  }
  Reader reader(base.subspan(save_magic.size() + 1));
  BaseSections sections{*version, {}, std::nullopt};
  if (*version >= text_section_version) {
    sections.columns_length = reader.varint();
    if (!reader.ok() || *sections.columns_length > reader.remaining()) {
      return std::unexpected("damaged document: truncated");
    }
  }
  sections.columns = base.subspan(base.size() - reader.remaining());
  return sections;
}

// Decodes the changes the tails of `history` hold at positions first..end-1 and hands each
// to `take` (applying or recording it); every failure reads as damage.
template <typename Take>
std::expected<void, std::string> take_tail_changes(const SavedHistory& history,
                                                   std::uint32_t first, std::uint32_t end,
                                                   ActorTable& actors, Take take) {
  Change change;
  return visit_tail_changes(
      history, first, end,
      [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        auto taken = decode_change(bytes, actors, change);
        if (taken) {
          taken = take(change, bytes);
        }
        if (!taken) {
          return std::unexpected("damaged document: " + taken.error());
        }
        return {};
      });
}

// Applies the changes the history holds after those the state holds the effect of, up to
// history position `end`: each must find its dependencies before it.
std::expected<void, std::string> apply_later_changes(DocumentState& state, std::uint32_t end) {
  auto applied = take_tail_changes(
      state.saved_history(), static_cast<std::uint32_t>(state.history_size()), end, state.actors,
      [&](const Change& change, std::span<const std::uint8_t> bytes) {
        return state.receive(change, bytes);
      });
  if (!applied) {
    return applied;
  }
  if (state.history_size() != end || state.waiting() != 0) {
    return std::unexpected("damaged document: a saved change does not follow its dependencies");
  }
  return {};
}

}  // namespace

std::expected<BaseParts, std::string> read_base(std::span<const std::uint8_t> base) {
  auto sections = base_sections(base);
  if (!sections) {
    return std::unexpected(sections.error());
  }
  auto columns = read_section(sections->columns, sections->version != 1, sections->columns_length);
  if (!columns) {
    return std::unexpected(columns.error());
  }
  BaseParts parts{sections->version, std::move(columns->body), {}};
  if (sections->version >= text_section_version) {
    auto text = read_section(columns->rest, true, std::nullopt);
    if (!text) {
      return std::unexpected(text.error());
    }
    parts.text = std::move(text->body);
  }
  return parts;
}

std::expected<std::vector<std::uint8_t>, std::string> read_base_text(
    std::span<const std::uint8_t> base) {
  auto sections = base_sections(base);
  if (!sections) {
    return std::unexpected(sections.error());
  }
  if (sections->version < text_section_version) {
    return std::unexpected("damaged document: the state points into a history without its text");
  }
  auto text = read_section(sections->columns.subspan(*sections->columns_length), true,
                           std::nullopt);
  if (!text) {
    return std::unexpected(text.error());
  }
  return std::move(text->body);
}

std::expected<std::unique_ptr<DocumentState>, std::string> load_state(
    std::span<const std::uint8_t> bytes, const ActorId& actor) {
  auto version = read_preamble(bytes);
  if (!version) {
    return std::unexpected(version.error());
  }
  auto state = std::make_unique<DocumentState>(actor);
  if (*version <= history_save_version) {
    return load_history_into(bytes, std::move(state), true);
  }
  Reader reader(bytes.subspan(save_magic.size() + 1));
  std::uint64_t later = *version >= later_count_version ? reader.varint() : 0;
  std::uint64_t length = reader.varint();
  if (!reader.ok() || length > reader.remaining() || later > 0xFFFFFFFFu) {
    return std::unexpected("damaged document: truncated");
  }
  auto rest = bytes.subspan(bytes.size() - reader.remaining());
  auto current = read_section(rest, true, length);
  if (!current) {
    return std::unexpected(current.error());
  }
  auto history = *version == state_save_version ? base_only_history(current->rest)
                                                : stored_history(current->rest);
  if (!history) {
    return std::unexpected("damaged document: the history does not match its checksum");
  }
  auto read = read_current_state(current->body, std::move(*history),
                                 static_cast<std::uint32_t>(later), *version, *state);
  if (!read) {
    return std::unexpected(read.error());
  }
  auto covers = static_cast<std::uint32_t>(state->history_size());
  // A state of an earlier layout is written anew by the next save.
  if (*version == save_version) {
    state->saved_state() = {{rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length)},
                            covers};
  }
  if (auto applied = apply_later_changes(*state, covers + static_cast<std::uint32_t>(later));
      !applied) {
    return std::unexpected(applied.error());
  }
  return state;
}

std::expected<std::unique_ptr<DocumentState>, std::string> load_history_records(
    const SavedHistory& history, std::uint32_t count, const ActorTable& actors,
    const ActorId& self, std::span<const BaseTextSpan> text_layout) {
  auto state = std::make_unique<DocumentState>(self);
  state->actors = actors;
  // A base may hold more than the changes wanted: the records of the later ones are at hand.
  auto loaded = load_history_into(history.base(), std::move(state), false, text_layout, count);
  if (!loaded) {
    return loaded;
  }
  if ((*loaded)->history_size() != std::min(history.base_count, count)) {
    return std::unexpected("damaged document: the base holds another number of changes");
  }
  DocumentState& records = **loaded;
  auto recorded = take_tail_changes(
      history, history.base_count, count, records.actors,
      [&](const Change& change, std::span<const std::uint8_t> bytes) {
        return records.record_saved(change, bytes);
      });
  if (!recorded) {
    return std::unexpected(recorded.error());
  }
  return loaded;
}

}  // namespace crdt::detail
