// Column layout and run-length coding shared by the document saver and loader.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/crdt/detail/varint.h"

namespace crdt::detail {

constexpr std::array<std::uint8_t, 5> save_magic{'W', 'X', 'D', 'O', 'C'};
// Version 1: the history as columns. Version 2 added the ChangeVersion column and a CRC-32 of
// the compressed body after its size. Version 3 puts the current state first and the history
// after it as a whole version 2 document. Version 4 adds tails of changes after that document
// (see save.h). Version 5 lets the last tails hold changes the state does not (their count
// before the state).
constexpr std::uint8_t history_save_version = 2;
constexpr std::uint8_t state_save_version = 3;
constexpr std::uint8_t save_version = 5;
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
  ColumnCount,
};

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

inline bool is_raw(std::size_t column) {
  return column == OpKey || column == OpValueNumber || column == OpValueString || column == OpText;
}

}  // namespace crdt::detail
