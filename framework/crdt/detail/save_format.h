// Column layout and run-length coding shared by the document saver and loader.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/detail/varint.h"

namespace crdt::detail {

constexpr std::array<std::uint8_t, 5> save_magic{'W', 'X', 'D', 'O', 'C'};
// Version 1: the history as columns. Version 2 added the ChangeVersion column and a CRC-32 of
// the compressed body after its size. Version 3 puts the current state first and the history
// after it as a whole version 2 document. Version 4 adds tails of changes after that document
// (see save.h). Version 5 lets the last tails hold changes the state does not (their count
// before the state). Version 6 stores the history's base in the runs form (below) and the
// state's sequences as columns; a base of that form is itself marked 6. Version 7 keeps a
// base's inserted text in a section of its own, which the state's text points into; a base of
// that form is marked 7.
constexpr std::uint8_t history_save_version = 2;
constexpr std::uint8_t state_save_version = 3;
constexpr std::uint8_t later_count_version = 5;
constexpr std::uint8_t runs_save_version = 6;
constexpr std::uint8_t text_section_version = 7;
constexpr std::uint8_t save_version = 7;
constexpr std::uint64_t max_body_size = std::uint64_t{1} << 32;

enum Column : std::size_t {
  ChangeAuthor,
  ChangeDepCount,
  ChangeDepDelta,
  ChangeStartDelta,
  ChangeOpCount,
  OpActionColumn,
  OpObject,
  OpKey,
  OpValueTag,
  OpValueNumber,
  OpValueString,
  OpPredCount,
  OpPredDelta,
  OpPredActor,
  OpRefActor,
  OpRefDelta,
  OpCount,
  OpText,
  ChangeVersion,
  OpRowLength,
  ColumnCount,
};

// The runs form of a history: the op columns describe rows, each a run of ops that continue
// one another in history order, whichever changes they belong to: text typed after the text
// just typed, elements deleted after (forward) or before (backspace) the ones just deleted.
// A row is its action (`RowAction`), object, length in ops and first reference (a delta from
// the last element the previous op touched); each op of it adds only its own count and text.
// A character typed and committed as its own change costs about a byte of text; a row about
// three bytes before compression.
enum class RowAction : std::uint64_t { Put, DeleteKey, Insert, InsertText, Erase, EraseBackward };

// What a row's reference is told from: the op before the row (of a row of `action`).
struct RowOp {
  OpAction action = OpAction::Put;
  OpId object;
  OpId reference;
  OpId last_id;  // the op's last id
  std::uint32_t count = 0;
};

// The counter of the last element the op before a row touched (typing and deleting mostly go on
// next to it), or `before` (the previous row's) when it touched none.
inline std::uint64_t row_reference_base(const RowOp& previous, RowAction action,
                                        std::uint64_t before) {
  switch (action) {
    case RowAction::Insert:
    case RowAction::InsertText:
      return previous.last_id.counter;
    case RowAction::Erase:
      return previous.reference.counter + previous.count - 1;
    case RowAction::EraseBackward:
      return previous.reference.counter;
    case RowAction::Put:
    case RowAction::DeleteKey:
      break;
  }
  return before;
}

inline std::size_t column_count(std::uint8_t version) {
  if (version == 1) {
    return ChangeVersion;  // version 1 lacks the change versions: every change is of version 1
  }
  return version >= runs_save_version ? ColumnCount : OpRowLength;
}

// Value tags of the saved form (scalars and object creations).
enum class SavedTag : std::uint64_t { String, Int, Uint, False, True, MakeMap, MakeList, MakeText };

class RleWriter {
 public:
  void put(std::uint64_t value) {
    if (count_ > 0 && value == value_) {
      ++count_;
      return;
    }
    flush();
    value_ = value;
    count_ = 1;
  }
  std::vector<std::uint8_t> finish() {
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    if (count_ > 0) {
      write_varint(out_, count_);
      write_varint(out_, value_);
    }
  }
  std::vector<std::uint8_t> out_;
  std::uint64_t value_ = 0;
  std::uint64_t count_ = 0;
};

class RleReader {
 public:
  explicit RleReader(std::span<const std::uint8_t> bytes) : reader_(bytes) {}
  std::uint64_t next() {
    if (count_ == 0) {
      count_ = reader_.varint();
      value_ = reader_.varint();
      if (count_ == 0) {
        reader_.fail();
      }
    }
    --count_;
    return reader_.ok() ? value_ : 0;
  }
  bool ok() const { return reader_.ok(); }

 private:
  Reader reader_;
  std::uint64_t value_ = 0;
  std::uint64_t count_ = 0;
};

struct Columns {
  std::array<RleWriter, ColumnCount> rle;
  std::array<std::vector<std::uint8_t>, ColumnCount> raw;
};

// Raw columns hold plain varints or bytes; the others are run-length coded. Columns whose
// neighbouring values seldom repeat are raw in the runs form.
inline bool is_raw(std::size_t column, std::uint8_t version) {
  if (version >= runs_save_version &&
      (column == OpActionColumn || column == OpRefDelta || column == OpRowLength)) {
    return true;
  }
  return column == OpKey || column == OpValueNumber || column == OpValueString || column == OpText;
}

}  // namespace crdt::detail
