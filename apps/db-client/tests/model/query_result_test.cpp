/*
 * Checks the query result model: an empty result's defaults, statement trimming, the summary line,
 * per-cell byte estimates, and collect_rows with the RowBudget that limits what is kept.
 * collect_rows calls a fetch callable for the next handle until it yields nullopt. It turns each
 * handle into a ResultRow with a convert callable and offers the row to the budget. The budget
 * cases show limits of 1000 rows, 100,000 cells and 8,388,608 bytes. FakeSource counts both
 * callables to show which calls are skipped once a limit is hit.
 */
#include "model/query_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace db_client {
namespace {

TEST(EmptyResult, HasNothingAndNoFlags) {
  const QueryResult result = empty_result();
  EXPECT_FALSE(result.affected_rows.has_value());
  EXPECT_TRUE(result.columns.empty());
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(result.elapsed_ms, 0.0);
  EXPECT_FALSE(result.returned_rows);
  EXPECT_FALSE(result.truncated);
}

// Trimming removes Unicode white space decoded from UTF-8 at both ends only. A byte that does not
// start a complete sequence counts as content, so in "\xE2\xE2\x80\x80" the lone first byte stays
// and the complete space after it is trimmed.
TEST(BlankStatement, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string sql;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   \n\r\n\t\v\f", ""},
      {"\xC2\xA0\xC2\x85", ""},                      // no-break space, next line
      {"\xE3\x80\x80\xE2\x80\xA8\xE2\x80\xA9", ""},  // ideographic space, separators
      {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", ""},
      {" x ", "x"},
      {"\n SELECT 1;\t\n", "SELECT 1;"},
      {"\xC2\xA0"
       "a \xE3\x80\x80 b"
       "\xE2\x80\xA9",
       "a \xE3\x80\x80 b"},
      {"\xC3\xA9\xC2\xA0", "\xC3\xA9"},
      {";", ";"},
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // zero width space is not white space
      {"\xC2", "\xC2"},                  // truncated sequences are content
      {" \xE2\x80 ", "\xE2\x80"},
      {" \xFF ", "\xFF"},
      {"\xE2\xE2\x80\x80", "\xE2"},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(trim_statement(test_case.sql), test_case.trimmed) << '"' << test_case.sql << '"';
    // A statement is blank exactly when trimming leaves nothing.
    EXPECT_EQ(is_blank_statement(test_case.sql), test_case.trimmed.empty())
        << '"' << test_case.sql << '"';
  }
}

TEST(ResultSummary, RowsOrAffectedRowsWithElapsedTime) {
  struct Case {
    QueryResult result;
    std::string expected;
  };
  QueryResult three_rows;
  three_rows.returned_rows = true;
  three_rows.columns = {"id"};
  three_rows.rows = {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}};
  three_rows.elapsed_ms = 12.04;

  QueryResult truncated;
  truncated.returned_rows = true;
  truncated.rows.assign(1000, ResultRow{NullCell{}});
  truncated.truncated = true;
  truncated.elapsed_ms = 12.0;

  QueryResult no_rows;
  no_rows.returned_rows = true;
  no_rows.affected_rows = 7;  // ignored for a row-returning result
  no_rows.elapsed_ms = 0.06;

  QueryResult update;
  update.affected_rows = 5;
  update.elapsed_ms = 1234.56;

  QueryResult without_count;
  without_count.elapsed_ms = 0.0;

  QueryResult one_row;
  one_row.returned_rows = true;
  one_row.rows.resize(1);
  one_row.elapsed_ms = 2.0;

  QueryResult one_affected;
  one_affected.affected_rows = 1;
  QueryResult many_affected;
  many_affected.affected_rows = 1234567;

  const std::vector<Case> cases = {
      {three_rows, "3 rows \xC2\xB7 12.0 ms"},
      {truncated, "1,000 rows+ \xC2\xB7 12.0 ms"},
      {no_rows, "0 rows \xC2\xB7 0.1 ms"},
      {update, "5 rows affected \xC2\xB7 1234.6 ms"},
      {without_count, "0 rows affected \xC2\xB7 0.0 ms"},
      {one_row, "1 row \xC2\xB7 2.0 ms"},
      {one_affected, "1 row affected \xC2\xB7 0.0 ms"},
      {many_affected, "1,234,567 rows affected \xC2\xB7 0.0 ms"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(result_summary(test_case.result), test_case.expected);
  }
}

// Text counts its UTF-8 bytes: two two-byte characters plus "t" make 5. A BytesCell holds only a
// length and so costs 0, while kept_bytes counts its payload.
TEST(EstimatedCellBytes, CountsStoredPayloadOnly) {
  EXPECT_EQ(estimated_cell_bytes(NullCell{}), 0U);
  EXPECT_EQ(estimated_cell_bytes(std::int64_t{-1}), 8U);
  EXPECT_EQ(estimated_cell_bytes(1.5), 8U);
  EXPECT_EQ(estimated_cell_bytes(std::string("\xC3\xA9t\xC3\xA9")), 5U);
  EXPECT_EQ(estimated_cell_bytes(BytesCell{1'000'000}), 0U);  // length only: nothing stored
  EXPECT_EQ(estimated_cell_bytes(kept_bytes(std::string(700, 'b'))), 700U);
}

// A row source that yields `available` rows, each of `columns` text cells of `cell_bytes`
// bytes, and counts how often the engine-side callables were called.
struct FakeSource {
  std::size_t available = 0;
  std::size_t columns = 1;
  std::size_t cell_bytes = 1;
  std::size_t fetch_calls = 0;
  std::size_t conversions = 0;

  // The fetch callable yields row indexes until `available` is reached, then nullopt. The convert
  // callable fills each cell with one letter chosen by row index modulo 26, so the test can check
  // that each row landed in place.
  std::expected<void, std::string> read_into(QueryResult& result) {
    std::size_t next_row = 0;
    return collect_rows(
        result,
        [&]() -> std::expected<std::optional<std::size_t>, std::string> {
          ++fetch_calls;
          if (next_row == available) {
            return std::nullopt;
          }
          return next_row++;
        },
        [&](std::size_t& row_index) -> std::expected<ResultRow, std::string> {
          ++conversions;
          ResultRow row;
          row.reserve(columns);
          for (std::size_t column_index = 0; column_index < columns; ++column_index) {
            row.emplace_back(std::string(cell_bytes, static_cast<char>('a' + row_index % 26)));
          }
          return row;
        });
  }
};

TEST(CollectRows, BudgetLimitsRowsBytesAndCells) {
  struct Case {
    const char* name;
    std::size_t available;
    std::size_t columns;
    std::size_t cell_bytes;
    std::size_t expected_rows;
    bool expected_truncated;
    std::size_t expected_fetch_calls;
    std::size_t expected_conversions;
  };
  // The row limit is checked before converting: with 1001 rows available, the 1001st is fetched
  // but never converted. The cell and byte limits are checked after converting. With 200 columns,
  // 500 rows make 100,000 cells, and row 501 is converted and refused. With 16 columns of 1024
  // bytes, 512 rows make 8,388,608 bytes, and row 513 is refused. Two 5,000,000-byte rows stop
  // after the second, with no third fetch.
  const std::vector<Case> cases = {
      {"no rows", 0, 3, 4, 0, false, 1, 0},
      {"exactly 1000 rows", 1000, 1, 8, 1000, false, 1001, 1000},
      // The 1001st row is fetched only to learn that more exist; it is never converted.
      {"1001 rows", 1001, 1, 8, 1000, true, 1001, 1000},
      {"1500 rows", 1500, 1, 8, 1000, true, 1001, 1000},
      {"200 columns stop at 100,000 cells", 1000, 200, 1, 500, true, 501, 501},
      {"exactly 100,000 cells", 500, 200, 1, 500, false, 501, 500},
      {"a row over 8 MiB after a smaller one", 2, 1, 5'000'000, 1, true, 2, 2},
      {"one row of exactly 8 MiB", 1, 1, 8'388'608, 1, false, 2, 1},
      {"16 KiB rows stop at 8 MiB", 1000, 16, 1024, 512, true, 513, 513},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    FakeSource source{test_case.available, test_case.columns, test_case.cell_bytes};
    QueryResult result;
    ASSERT_TRUE(source.read_into(result).has_value());
    EXPECT_EQ(result.rows.size(), test_case.expected_rows);
    EXPECT_EQ(result.truncated, test_case.expected_truncated);
    EXPECT_EQ(source.fetch_calls, test_case.expected_fetch_calls);
    EXPECT_EQ(source.conversions, test_case.expected_conversions);
    for (std::size_t row_index = 0; row_index < result.rows.size(); ++row_index) {
      ASSERT_EQ(result.rows[row_index].size(), test_case.columns);
      ASSERT_EQ(cell_text(result.rows[row_index].front()),
                std::string(test_case.cell_bytes, static_cast<char>('a' + row_index % 26)));
    }
  }
}

// A fetch or conversion error is returned as is, and the rows collected before it stay in the
// result. A conversion error does not set truncated. The handle type here is int, so collect_rows
// takes whatever type fetch yields.
TEST(CollectRows, FailuresAreReturnedWithTheRowsReadSoFar) {
  std::size_t fetches = 0;
  QueryResult result;
  const auto fetch_failure = collect_rows(
      result,
      [&]() -> std::expected<std::optional<int>, std::string> {
        if (fetches == 3) {
          return std::unexpected(std::string("connection lost"));
        }
        return static_cast<int>(fetches++);
      },
      [](int& value) -> std::expected<ResultRow, std::string> {
        return ResultRow{std::int64_t{value}};
      });
  ASSERT_FALSE(fetch_failure.has_value());
  EXPECT_EQ(fetch_failure.error(), "connection lost");
  EXPECT_EQ(result.rows.size(), 3U);

  QueryResult converted;
  int next = 0;
  const auto convert_failure = collect_rows(
      converted, [&]() -> std::expected<std::optional<int>, std::string> { return next++; },
      [](int& value) -> std::expected<ResultRow, std::string> {
        if (value == 2) {
          return std::unexpected(std::string("bad value in row 2"));
        }
        return ResultRow{std::int64_t{value}};
      });
  ASSERT_FALSE(convert_failure.has_value());
  EXPECT_EQ(convert_failure.error(), "bad value in row 2");
  EXPECT_EQ(converted.rows, (std::vector<ResultRow>{{std::int64_t{0}}, {std::int64_t{1}}}));
  EXPECT_FALSE(converted.truncated);
}

// After 8,388,600 bytes, a 9-byte row would pass the limit and is refused. The refusal uses up
// nothing, so a later row of exactly 8 bytes plus NULL and BytesCell cells brings the total to
// 8,388,608. An 8-byte integer after that is refused. Only admitted rows reach `rows`.
TEST(RowBudget, RefusedRowLeavesTotalsForSmallerRows) {
  RowBudget budget;
  std::vector<ResultRow> rows;
  EXPECT_TRUE(budget.admit(ResultRow{std::string(8'388'600, 'x')}, rows));
  EXPECT_FALSE(budget.admit(ResultRow{std::string(9, 'y')}, rows));
  // Null and Bytes cells cost no bytes, only cells.
  EXPECT_TRUE(budget.admit(ResultRow{NullCell{}, BytesCell{1 << 30}, std::string(8, 'z')}, rows));
  EXPECT_FALSE(budget.admit(ResultRow{std::int64_t{1}}, rows));
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].size(), 3U);
}

// A row that would fit the budget on its own but not after earlier rows is refused, as in the
// collect_rows cases. A row larger than the whole budget is kept instead, with its largest texts
// cut to fit the room left. Here that room is the budget minus 1,000,000, 4 and 8 bytes. The note
// rounds the row's 23,700,014 bytes to 24 MB and numbers the row from 1.
TEST(RowBudget, ARowLargerThanTheBudgetIsKeptWithItsLargestTextsCut) {
  constexpr std::uint64_t kMark = kCutValueMark.size();
  std::vector<ResultRow> rows;
  RowBudget budget;
  ASSERT_TRUE(budget.admit(ResultRow{std::string(1'000'000, 's')}, rows));
  // 20 MB and 3.7 MB texts, a small one, a two-byte character across the cut, numbers.
  std::string wide = std::string(3'700'000, 'w');
  // The two-byte "é" is placed exactly where the cut falls, so this text stops one byte earlier
  // rather than split the character.
  wide.insert(3'694'282, "\u00e9");
  ASSERT_TRUE(budget.admit(ResultRow{std::string(20'000'000, 'x'), wide, std::string("keep"),
                                     std::int64_t{7}, NullCell{}},
                           rows));
  ASSERT_EQ(rows.size(), 2u);
  const ResultRow& cut = rows[1];
  const auto& large = std::get<std::string>(cut[0]);
  const auto& second = std::get<std::string>(cut[1]);
  EXPECT_TRUE(large.ends_with(kCutValueMark));
  EXPECT_TRUE(second.ends_with(kCutValueMark));
  EXPECT_EQ(std::get<std::string>(cut[2]), "keep") << "small values stay whole";
  EXPECT_EQ(cut[3], CellValue(std::int64_t{7}));
  // Both cut to one length (the second a byte shorter, not to split its "é"), filling the
  // budget's room to within a byte.
  const std::uint64_t room = kMaxResultBytes - 1'000'000 - 4 - 8;
  EXPECT_EQ(large.size() - kMark, 3'694'282u + 1);
  EXPECT_EQ(second.size() - kMark, 3'694'282u);
  EXPECT_LE(large.size() + second.size(), room);
  EXPECT_GE(large.size() + second.size() + 1, room);
  EXPECT_EQ(budget.cut_note(), "row 2 holds 24 MB: large values are cut to fit the result budget");
  EXPECT_FALSE(budget.admit(ResultRow{std::string(2, 'y')}, rows)) << "one byte is left";

  // Whatever is left of the budget must hold the cut texts' marks.
  RowBudget full;
  std::vector<ResultRow> kept;
  ASSERT_TRUE(full.admit(ResultRow{std::string(kMaxResultBytes - 10, 'f')}, kept));
  EXPECT_FALSE(full.admit(ResultRow{std::string(kMaxResultBytes + 1, 'g')}, kept));
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(full.cut_note(), "");
}

TEST(CollectRows, TheResultTellsWhyValuesWereCut) {
  // A single row of two 5,000,000-byte cells is larger than the whole budget, so it is kept with
  // both cut rather than dropped. truncated stays false, and the note is copied into budget_note
  // and added to the end of the summary.
  FakeSource source{1, 2, 5'000'000};
  QueryResult result;
  result.returned_rows = true;
  ASSERT_TRUE(source.read_into(result).has_value());
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(result.budget_note, "row 1 holds 10 MB: large values are cut to fit the result budget");
  EXPECT_EQ(result_summary(result),
            "1 row · 0.0 ms · row 1 holds 10 MB: large values are cut to fit the result budget");
}

TEST(ElapsedTimer, MeasuresMilliseconds) {
  // Only a lower bound: the sleep lasts at least this long, so a figure in seconds shows,
  // while a slow machine cannot make the check fail.
  const ElapsedTimer timer;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double elapsed = timer.elapsed_ms();
  EXPECT_GE(elapsed, 20.0);
}

}  // namespace
}  // namespace db_client
