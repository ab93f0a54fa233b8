// Writing rows as a CSV file (UTF-8, no byte order mark): a result snapshot at once, or a
// stream of any length, each into a file that takes its final name only when complete.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/query_result.h"
#include "model/row_stream.h"

namespace db_client {

// One text field: an apostrophe in front when the text, after leading spaces, tabs, line
// feeds, form feeds and carriage returns, starts with "=", "+", "-" or "@" (so spreadsheets do
// not run it as a formula); every double quote doubled; the whole enclosed in double quotes.
std::string csv_field(std::string_view text);

// The text a cell is written with: a float as the shortest text that reads back as the
// same double (fixed notation where that is shortest, else an exponent: 1e-07, 0.1234567,
// 1.2345678901234568e+25); non-finite floats and every other cell as cell_text. A file is
// data, so it keeps every digit the grid's display rounds away.
std::string csv_cell_text(const CellValue& cell);

// How a cell is written: Null, a number (Integer, Float) or text (Text, Bytes as cell_text).
// The returned field's text lives in `storage`.
StreamedField csv_cell_field(const CellValue& cell, std::string& storage);

// Writes records into "<path>.partial" and, on finish(), links the finished file to `path`;
// destroying it unfinished removes the partial file, so a stopped or failed export never
// leaves a file under the name asked for. Records are fields joined by "," and ended by one
// "\n". A Null field is empty and unquoted, a Number field quoted as is, a Text field (and
// every column name) as csv_field: so NULL and the empty string ("") stay distinct, and a
// negative number is never taken for a formula. Records are buffered and written in blocks
// of about kBlockBytes, so memory stays bounded whatever the number of rows.
class CsvFileStream final : public RowSink {
 public:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  // Fails ("CSV export failed: " + the system's text) when `path` exists or the partial file
  // cannot be created (mode 0666 before the umask). `progress`, when given, receives the rows
  // and bytes written after every block and is asked to stop before every row.
  static std::expected<CsvFileStream, std::string> create(std::filesystem::path path,
                                                          StreamProgress* progress = nullptr);

  CsvFileStream(CsvFileStream&& other) noexcept;
  CsvFileStream& operator=(CsvFileStream&&) = delete;
  ~CsvFileStream() override;

  bool begin(std::span<const std::string> columns) override;
  // False once progress asks to stop or a write failed (see failure()).
  bool row(std::span<const StreamedField> fields) override;

  // Writes what is buffered, closes the file and gives it its final name, never replacing a
  // file that appeared there meanwhile.
  std::expected<void, std::string> finish();

  std::uint64_t rows() const { return rows_; }
  // The write failure that made begin() or row() answer false, if one did.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  CsvFileStream(std::filesystem::path path, std::filesystem::path partial, int descriptor,
                StreamProgress* progress);
  bool end_record();
  bool flush();

  std::filesystem::path path_;
  std::filesystem::path partial_;
  int descriptor_ = -1;  // -1 once closed
  StreamProgress* progress_ = nullptr;
  std::string buffer_;
  std::uint64_t rows_ = 0;
  std::uint64_t bytes_ = 0;
  std::optional<std::string> failure_;
  bool finished_ = false;
};

// Writes the header record (`columns`) and one record per row to `path` through a
// CsvFileStream: `path` must not exist yet; on any failure no file is left under `path` and
// the message is "CSV export failed: " + the system's error text.
std::expected<void, std::string> write_csv_file(const std::filesystem::path& path,
                                                std::span<const std::string> columns,
                                                std::span<const ResultRow> rows);

}  // namespace db_client
