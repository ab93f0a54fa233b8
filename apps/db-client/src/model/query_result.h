// The common result of one statement on any engine, the result budget that bounds it while
// rows are read, and the summary text that describes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/cell_value.h"

namespace db_client {

// One result row: one cell per column, in column order.
using ResultRow = std::vector<CellValue>;

struct QueryResult {
  // Rows changed; present only for a statement without result columns whose engine reported it.
  std::optional<std::uint64_t> affected_rows;
  std::vector<std::string> columns;  // result column names, in result order
  std::vector<ResultRow> rows;       // at most kMaxResultRows
  double elapsed_ms = 0.0;           // from handing the statement over to the last row read
  bool returned_rows = false;        // run as a row-returning query (it had result columns)
  bool truncated = false;            // a budget limit stopped reading while more rows existed
  // Why values were cut to fit the budget (cut_values_note); empty when none were.
  std::string budget_note;

  friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

// The result of a statement that is blank: no affected rows, columns or rows, 0 ms, no flags.
QueryResult empty_result();

// True when the statement is empty after trimming Unicode white space at both ends; such a
// statement gets empty_result() without contacting the database. Invalid UTF-8 is not blank.
bool is_blank_statement(std::string_view sql);

// The statement without the Unicode white space at both ends (a view into `sql`).
std::string_view trim_statement(std::string_view sql);

// "N rows · T ms" (with "+" after "rows" when truncated, and " · " and the budget note when
// there is one) for a row-returning result, "N rows affected · T ms" otherwise (N 0 when no
// count), T with one decimal; N grouped by thousands, "row" for exactly one.
std::string result_summary(const QueryResult& result);

// The result budget, the same for all engines.
inline constexpr std::size_t kMaxResultRows = 1000;
inline constexpr std::uint64_t kMaxResultBytes = 8'388'608;
inline constexpr std::uint64_t kMaxResultCells = 100'000;

// Estimated memory of a cell for the budget: Null 0, Integer 8, Float 8, Text its UTF-8
// length, Bytes the bytes it kept.
std::uint64_t estimated_cell_bytes(const CellValue& cell);

// The end of a text value cut to fit the result budget.
inline constexpr std::string_view kCutValueMark = "\u2026 [truncated]";

// "row 1 holds 100 MB: large values are cut to fit the result budget" (megabytes of 10^6
// bytes, rounded).
std::string cut_values_note(std::size_t row_number, std::uint64_t row_bytes);

// Running totals of the result budget. Engines normally use collect_rows() below.
class RowBudget {
 public:
  // True once kMaxResultRows rows are held: a further available row only signals truncation.
  bool rows_full() const { return admitted_rows_ >= kMaxResultRows; }
  // Appends `row` to `rows` when the byte and cell totals (saturating) stay within the limits
  // and returns true. A row that alone holds more bytes than the whole budget is appended
  // with its largest texts cut to one length (at a character boundary, each ending in
  // kCutValueMark) so that it fills what is left; the first such row sets cut_note(). Any
  // other row over the limits, or one that cannot be cut to fit, leaves `rows` unchanged and
  // gives false.
  bool admit(ResultRow&& row, std::vector<ResultRow>& rows);
  // The cut_values_note of the first row admitted cut; empty while none was.
  const std::string& cut_note() const { return cut_note_; }

 private:
  std::size_t admitted_rows_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t cells_ = 0;
  std::string cut_note_;
};

// Reads rows into result.rows under the budget and sets result.truncated.
//   fetch_next()      -> std::expected<std::optional<Raw>, std::string>: the next raw row, or
//                        nullopt when the source is exhausted;
//   convert(Raw&)     -> std::expected<ResultRow, std::string>: the row's cells.
// A row fetched while 1000 rows are held is discarded unconverted and ends reading as
// truncated; a row refused by the byte or cell limit ends reading as truncated. The first
// failure of either callable is returned as is; the rows read so far stay in `result`, and
// result.budget_note tells of values cut to fit.
template <typename FetchNext, typename Convert>
std::expected<void, std::string> collect_rows(QueryResult& result, FetchNext&& fetch_next,
                                              Convert&& convert) {
  RowBudget budget;
  result.truncated = false;
  struct NoteOnReturn {
    QueryResult& result;
    const RowBudget& budget;
    ~NoteOnReturn() { result.budget_note = budget.cut_note(); }
  } note_on_return{result, budget};
  for (;;) {
    auto fetched = fetch_next();
    if (!fetched) {
      return std::unexpected(std::move(fetched.error()));
    }
    if (!fetched->has_value()) {
      return {};
    }
    if (budget.rows_full()) {
      result.truncated = true;
      return {};
    }
    auto converted = convert(**fetched);
    if (!converted) {
      return std::unexpected(std::move(converted.error()));
    }
    if (!budget.admit(std::move(*converted), result.rows)) {
      result.truncated = true;
      return {};
    }
  }
}

// Measures elapsed_ms: start it just before the statement is handed to the engine.
class ElapsedTimer {
 public:
  ElapsedTimer() : start_(std::chrono::steady_clock::now()) {}
  // Milliseconds since construction, as (whole seconds + nanoseconds / 1e9) * 1000.
  double elapsed_ms() const;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace db_client
