// Running statements on the SQLite engine: cell conversion, the one-statement rule, the row
// budget, statements run for their effect, failures and interrupts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine_sqlite/sqlite_connection.h"
#include "sqlite_test_support.h"

namespace db_client {
namespace {

using testing::open_or_fail;
using testing::run_ok;
using testing::sqlite_file_profile;

// Each open gets a new, empty in-memory database.
ConnectionProfile memory_profile() {
  return sqlite_file_profile(":memory:");
}

struct CellCase {
  const char* sql;
  CellValue expected;
};

TEST(SqliteRun, ConvertsEachStorageClass) {
  // One case per storage class and edge: INT64_MIN written as a literal, an empty blob that stays
  // a blob rather than NULL, and valid four-byte UTF-8 that is kept as is.
  const CellCase cases[] = {
      {"SELECT NULL", NullCell{}},
      {"SELECT 42", std::int64_t{42}},
      {"SELECT -9223372036854775808", std::int64_t{INT64_MIN}},
      {"SELECT 2.5", 2.5},
      {"SELECT 'héllo'", std::string("héllo")},
      {"SELECT x'00ff'", kept_bytes(std::string("\x00\xff", 2))},
      {"SELECT x''", kept_bytes("")},
      {"SELECT CAST(x'f09f8eb5' AS TEXT)", std::string("\xF0\x9F\x8E\xB5")},
      // Invalid UTF-8: each maximal invalid subpart becomes one U+FFFD.
      {"SELECT CAST(x'41ff42' AS TEXT)", std::string("A\uFFFDB")},
      {"SELECT CAST(x'41e282' AS TEXT)", std::string("A\uFFFD")},
      {"SELECT CAST(x'eda080' AS TEXT)", std::string("\uFFFD\uFFFD\uFFFD")},
      {"SELECT CAST(x'c0af' AS TEXT)", std::string("\uFFFD\uFFFD")},
      {"SELECT CAST(x'f4908080' AS TEXT)", std::string("\uFFFD\uFFFD\uFFFD\uFFFD")},
  };
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  for (const CellCase& test_case : cases) {
    SCOPED_TRACE(test_case.sql);
    const QueryResult result = run_ok(*connection, test_case.sql);
    ASSERT_EQ(result.rows.size(), 1u);
    ASSERT_EQ(result.rows[0].size(), 1u);
    EXPECT_EQ(result.rows[0][0], test_case.expected);
    // A row-returning statement sets returned_rows and carries no affected count.
    EXPECT_TRUE(result.returned_rows);
    EXPECT_FALSE(result.affected_rows.has_value());
  }
}

TEST(SqliteRun, BlobShowsItsLength) {
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  // A blob's display text gives its length, not its contents.
  const QueryResult result = run_ok(*connection, "select x'00ff' AS payload");
  EXPECT_EQ(result.columns, std::vector<std::string>{"payload"});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(cell_text(result.rows[0][0]), "«2 bytes»");
}

struct TextCase {
  const char* sql;
  std::optional<std::string> error;  // nullopt: runs
};

TEST(SqliteRun, AcceptsOneStatementOnly) {
  // Only a second statement is refused. Trailing comments and whitespace after the semicolon are
  // accepted, and so are the non-ASCII spaces and separators in the last case.
  const TextCase cases[] = {
      {"select 1; select 2", "Multiple statements provided"},
      {"select 1; garbage", "Multiple statements provided"},
      {"select 1; -- comment", std::nullopt},
      {"select 1; /* block */ \n -- and a line", std::nullopt},
      {"select 1 -- comment without a semicolon", std::nullopt},
      {"\u00a0\u3000select 1;\u2029", std::nullopt},
  };
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  for (const TextCase& test_case : cases) {
    SCOPED_TRACE(test_case.sql);
    auto result = connection->run(test_case.sql);
    if (test_case.error) {
      ASSERT_FALSE(result);
      // The error text is compared exactly.
      EXPECT_EQ(result.error(), *test_case.error);
    } else {
      ASSERT_TRUE(result) << result.error();
      ASSERT_EQ(result->rows.size(), 1u);
      EXPECT_EQ(result->rows[0][0], CellValue(std::int64_t{1}));
    }
  }
}

TEST(SqliteRun, BlankAndCommentOnlyTextsGiveTheEmptyResult) {
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  // Texts with nothing to run, including Unicode spaces and comment-only texts, yield
  // empty_result() instead of an error.
  for (const char* sql : {"", "  \n\t ", "\u00a0\u2003", "-- nothing here", "/* nor here */"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(run_ok(*connection, sql), empty_result());
  }
}

TEST(SqliteRun, ReportsSqliteErrorsWithoutPartialRows) {
  // The messages are SQLite's own wording, and no rows come back with an error.
  const TextCase cases[] = {
      {"selec 1", "near \"selec\": syntax error"},
      {"SELECT * FROM no_such_table", "no such table: no_such_table"},
      // The fourth row overflows after three rows were read: none of them is returned.
      {"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
       "SELECT CASE WHEN x = 4 THEN abs(-9223372036854775807 - 1) ELSE x END FROM n",
       "integer overflow"},
  };
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  for (const TextCase& test_case : cases) {
    SCOPED_TRACE(test_case.sql);
    auto result = connection->run(test_case.sql);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *test_case.error);
  }
}

TEST(SqliteRun, StopsAtTheRowBudget) {
  struct BudgetCase {
    int available;
    std::size_t rows;
    bool truncated;
  };
  // The budget is 1000 rows: 999 and 1000 fit without truncation, while 1001 and 1500 stop at 1000
  // with truncated set.
  const BudgetCase cases[] = {
      {999, 999, false}, {1000, 1000, false}, {1001, 1000, true}, {1500, 1000, true}};
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  for (const BudgetCase& test_case : cases) {
    SCOPED_TRACE(test_case.available);
    const QueryResult result = run_ok(
        *connection, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " +
                         std::to_string(test_case.available) + ") SELECT x FROM n");
    ASSERT_EQ(result.rows.size(), test_case.rows);
    EXPECT_EQ(result.truncated, test_case.truncated);
    // Since x counts from 1, the last kept row equals the row count (1000 for the 1500 case),
    // which shows the kept rows are the first ones, in order.
    EXPECT_EQ(result.rows.back()[0], CellValue(static_cast<std::int64_t>(test_case.rows)));
  }
}

TEST(SqliteRun, StatementsRunForTheirEffectReportAffectedRows) {
  testing::TempDir directory;
  // A file database is used so the test can check afterwards that the file was created.
  const ConnectionProfile profile = sqlite_file_profile((directory.path() / "shop.db").string());
  struct EffectCase {
    const char* sql;
    std::uint64_t affected;
  };
  // CREATE INDEX right after an INSERT changes no row: the INSERT's count must not leak.
  const EffectCase cases[] = {
      {"CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT)", 0},
      {"INSERT INTO items (label) VALUES ('a'), ('b'), ('c')", 3},
      {"CREATE INDEX idx_items_label ON items(label)", 0},
      {"UPDATE items SET label = upper(label) WHERE id > 1", 2},
      {"DELETE FROM items WHERE id = 99", 0},
      {"DELETE FROM items", 3},
  };
  auto connection = open_or_fail(profile);
  ASSERT_TRUE(connection);
  for (const EffectCase& test_case : cases) {
    SCOPED_TRACE(test_case.sql);
    const QueryResult result = run_ok(*connection, test_case.sql);
    // DELETE with id = 99 matches nothing and reports 0; the final DELETE removes all three rows.
    EXPECT_EQ(result.affected_rows, test_case.affected);
    // Statements run for their effect have no columns and no rows, and returned_rows is false.
    EXPECT_FALSE(result.returned_rows);
    EXPECT_TRUE(result.columns.empty());
    EXPECT_TRUE(result.rows.empty());
  }
  EXPECT_TRUE(std::filesystem::exists(directory.path() / "shop.db"));
}

TEST(SqliteRun, OpenFailuresAreMessages) {
  testing::TempDir directory;
  const struct {
    ConnectionProfile profile;
    std::string error;
  } cases[] = {
      {sqlite_file_profile(""), "SQLite connection has no file path"},
      {sqlite_file_profile((directory.path() / "missing" / "x.db").string()),
       "unable to open database file"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.profile.file_path);
    auto opened = SqliteConnection::open(test_case.profile);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), test_case.error);
  }
}

// Recurses toward two billion rows, so the statement finishes in practice only if an interrupt
// ends it.
constexpr const char* kLongCount =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000000000) "
    "SELECT count(*) FROM n";

TEST(SqliteRun, HandleFiredBeforeTheStatementStartsStillStopsIt) {
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  // A fresh handle is fired before each run; both the long count and SELECT 1 fail, so a pending
  // fire applies to the next statement even after a previous interrupt.
  for (const char* sql : {kLongCount, "SELECT 1"}) {
    SCOPED_TRACE(sql);
    connection->cancel_handle().fire();
    auto result = connection->run(sql);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "interrupted");
  }
}

TEST(SqliteRun, HandleFiredFromAnotherThreadStopsTheRunningStatement) {
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  const SqliteInterruptHandle handle = connection->cancel_handle();
  std::expected<QueryResult, std::string> result;
  // result is written by the runner thread and read only after join.
  std::thread runner([&] { result = connection->run(kLongCount); });
  // The fire may land before or during the run; either way the run must come back interrupted.
  handle.fire();
  runner.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "interrupted");
}

TEST(SqliteRun, HandleOfAFinishedRunLeavesLaterStatementsAlone) {
  auto connection = open_or_fail(memory_profile());
  ASSERT_TRUE(connection);
  // The handle is taken before SELECT 1. Fired after that run ends, it does not stop SELECT 2,
  // unlike a fresh handle fired before a run.
  const SqliteInterruptHandle handle = connection->cancel_handle();
  run_ok(*connection, "SELECT 1");
  handle.fire();
  const QueryResult later = run_ok(*connection, "SELECT 2");
  ASSERT_EQ(later.rows.size(), 1u);
  EXPECT_EQ(later.rows[0][0], CellValue(std::int64_t{2}));
}

}  // namespace
}  // namespace db_client
