// Rows handed over one at a time as the engine reads them, without the result budget: what
// exporting every row of a statement streams into a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace db_client {

// The failure of streaming a statement that returns no rows.
inline constexpr std::string_view kNoRowsToStream = "the statement returns no rows to export";

// How a streamed value is written: NULL, a number (written as is), or any other text.
enum class FieldKind : std::uint8_t { Null, Number, Text };

// One value of a streamed row: the engine's own text of it (empty for Null), valid only
// during the call that receives it.
struct StreamedField {
  FieldKind kind = FieldKind::Null;
  std::string_view text;
};

// Receives a statement's columns, then its rows in order. Answering false stops reading: the
// engine stops the statement and returns without a failure.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool begin(std::span<const std::string> columns) = 0;
  virtual bool row(std::span<const StreamedField> fields) = 0;
};

// Shared between the thread that streams and the one that shows progress and may stop it.
struct StreamProgress {
  std::atomic<std::uint64_t> rows{0};   // rows written so far
  std::atomic<std::uint64_t> bytes{0};  // bytes written so far
  std::atomic<bool> stop{false};        // set to end the stream at the next row
};

}  // namespace db_client
