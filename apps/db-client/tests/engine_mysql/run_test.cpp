// Running statements against the test server: results, conversions by column type, errors,
// and stopping a streamed result early.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine_mysql/detail/catalog_loader.h"
#include "test_server.h"

namespace db_client {
namespace {

using testing::MysqlServerTest;

// Each test gets a connection to a database of its own, opened in SetUp.
class MysqlRunTest : public MysqlServerTest {
 protected:
  void SetUp() override {
    MysqlServerTest::SetUp();
    // When the base SetUp has skipped the test, returning here stops SetUp from trying to connect.
    if (IsSkipped()) {
      return;
    }
    connection_ = connect(fresh_database());
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests may
    // dereference connection_ without checking it.
    ASSERT_TRUE(connection_);
  }

  std::optional<MysqlConnection> connection_;
};

std::string describe(const CellValue& cell) {
  // The names are indexed by the variant's index, so their order must follow CellValue's
  // alternatives; describe is used only in failure messages.
  static constexpr const char* kNames[] = {"Null", "Integer", "Float", "Text", "Bytes"};
  return std::string(kNames[cell.index()]) + " " + cell_text(cell);
}

TEST_F(MysqlRunTest, StatementsWithoutColumnsReportAffectedRows) {
  struct Case {
    std::string sql;
    std::uint64_t affected;
  };
  // The repeated UPDATE reports 0 because the row already holds 'c'. The DELETE removes ids 2 to
  // 5, which is 4 rows. CREATE TABLE and SET report 0 even though they succeed.
  std::vector<Case> cases = {
      {"CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20))", 0},
      {"INSERT INTO t VALUES (1, 'a'), (2, 'b')", 2},
      {"UPDATE t SET name = 'c' WHERE id = 2", 1},
      {"UPDATE t SET name = 'c' WHERE id = 2", 0},
      {"INSERT INTO t VALUES (3, 'd'), (4, 'e'), (5, 'f')", 3},
      {"DELETE FROM t WHERE id > 1", 4},
      {"SET @x = 1", 0},
  };
  for (const Case& test_case : cases) {
    QueryResult result = run_ok(*connection_, test_case.sql);
    EXPECT_EQ(result.affected_rows, test_case.affected) << test_case.sql;
    EXPECT_FALSE(result.returned_rows) << test_case.sql;
    EXPECT_TRUE(result.columns.empty()) << test_case.sql;
    EXPECT_TRUE(result.rows.empty()) << test_case.sql;
  }
}

TEST_F(MysqlRunTest, ValuesConvertByTheirColumnType) {
  run_ok(*connection_,
         "CREATE TABLE v (i INT NULL, tiny TINYINT, f FLOAT, d DECIMAL(12,4), "
         "u BIGINT UNSIGNED, y YEAR, dt DATETIME, dt6 DATETIME(6), t TIME, t6 TIME(6), "
         "s VARCHAR(10), b VARBINARY(4))");
  run_ok(*connection_,
         "INSERT INTO v VALUES (NULL, -5, 0.1, 12.5, 18446744073709551615, 2024, "
         "'2024-01-02 03:04:05', '2024-01-02 03:04:05.123456', '-838:59:59', '12:00:00.5', "
         "'+12', X'FF00FE')");
  struct Case {
    std::string expression;
    CellValue expected;
  };
  // DECIMAL values and decimal literals stay text so their scale survives ("12.5000"), and the
  // BIGINT UNSIGNED maximum stays text because it exceeds int64. An unsigned value of
  // 9223372036854775807 still fits and becomes an integer. YEAR becomes an integer, dates and
  // times stay text, and TIME(6) shows all six fraction digits. '+12' is never turned into a
  // number, whether it comes from a VARCHAR or from a CAST.
  std::vector<Case> cases = {
      {"i FROM v", NullCell{}},
      {"tiny FROM v", std::int64_t{-5}},
      {"f FROM v", 0.1},
      {"d FROM v", std::string("12.5000")},
      {"u FROM v", std::string("18446744073709551615")},
      {"y FROM v", std::int64_t{2024}},
      {"dt FROM v", std::string("2024-01-02 03:04:05")},
      {"dt6 FROM v", std::string("2024-01-02 03:04:05.123456")},
      {"t FROM v", std::string("-838:59:59")},
      {"t6 FROM v", std::string("12:00:00.500000")},
      {"s FROM v", std::string("+12")},
      {"b FROM v", kept_bytes(std::string("\xFF\x00\xFE", 3))},
      {"CAST('+12' AS CHAR)", std::string("+12")},
      {"CAST('-' AS CHAR)", std::string("-")},
      {"CAST(9223372036854775807 AS UNSIGNED)", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"1.5e0", 1.5},
      {"123.4500", std::string("123.4500")},
      {"DATE '2024-02-29'", std::string("2024-02-29")},
      {"_utf8mb4 'h\xc3\xa9llo'", std::string("h\xc3\xa9llo")},
      {"JSON_OBJECT('a', 1)", std::string("{\"a\": 1}")},
  };
  for (const Case& test_case : cases) {
    QueryResult result = run_ok(*connection_, "SELECT " + test_case.expression);
    ASSERT_EQ(result.rows.size(), 1u) << test_case.expression;
    ASSERT_EQ(result.rows[0].size(), 1u) << test_case.expression;
    EXPECT_EQ(result.rows[0][0], test_case.expected)
        << test_case.expression << ": got " << describe(result.rows[0][0]);
  }
}

// BIT as a bit literal, binary strings as bytes even when they spell valid UTF-8; text and
// numbers of the binary character set (CAST results, JSON) stay text.
TEST_F(MysqlRunTest, BitsAndBinaryStringsShowAsBytes) {
  run_ok(
      *connection_,
      "CREATE TABLE raw (f BIT(8), g BIT(3), w BIT(12), v VARBINARY(10), b BLOB, t VARCHAR(10))");
  run_ok(*connection_, "INSERT INTO raw VALUES (1, 5, 2049, 'abc', 'hello', 'abc')");
  const QueryResult result =
      run_ok(*connection_, "SELECT f, g, w, v, b, t, CAST(7 AS CHAR), 1 + 1 FROM raw");
  // A BIT value is written as a bit literal padded to the column width: 1 in BIT(8) gives
  // 00000001, 5 in BIT(3) gives 101, and 2049 (2048 + 1) in BIT(12) gives 100000000001.
  const std::vector<CellValue> expected = {std::string("b'00000001'"),
                                           std::string("b'101'"),
                                           std::string("b'100000000001'"),
                                           kept_bytes("abc"),
                                           kept_bytes("hello"),
                                           std::string("abc"),
                                           std::string("7"),
                                           std::int64_t{2}};
  ASSERT_EQ(result.rows.size(), 1u);
  for (std::size_t column = 0; column < expected.size(); ++column) {
    EXPECT_EQ(result.rows[0][column], expected[column])
        << result.columns[column] << ": " << describe(result.rows[0][column]);
  }
}

TEST_F(MysqlRunTest, ResultKeepsColumnNamesAndRowOrder) {
  // ORDER BY here sorts the whole UNION ALL, and the second branch's NULL fills the column named
  // `b c`.
  QueryResult result =
      run_ok(*connection_, "SELECT 1 AS a, 'x' AS `b c` UNION ALL SELECT 2, NULL ORDER BY a");
  EXPECT_TRUE(result.returned_rows);
  EXPECT_FALSE(result.truncated);
  EXPECT_FALSE(result.affected_rows);
  EXPECT_EQ(result.columns, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(result.rows, (std::vector<ResultRow>{{std::int64_t{1}, std::string("x")},
                                                 {std::int64_t{2}, NullCell{}}}));
}

TEST_F(MysqlRunTest, BlankStatementNeverReachesTheServer) {
  // The Questions counter includes the SHOW that reads it, so each reading adds one.
  auto questions = [&] {
    QueryResult result = run_ok(*connection_, "SHOW SESSION STATUS LIKE 'Questions'");
    return result.rows.empty() ? std::string() : cell_text(result.rows[0][1]);
  };
  std::string before = questions();
  // A statement made only of spaces, tabs, carriage returns and line feeds counts as blank; it
  // succeeds with empty_result() instead of failing.
  auto blank = connection_->run(" \n\t\r\n ");
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, empty_result());
  // Only the second SHOW itself is counted between the two readings.
  EXPECT_EQ(std::stoll(questions()), std::stoll(before) + 1);
}

TEST_F(MysqlRunTest, ErrorsCarryTheServerTextAndLeaveTheConnectionUsable) {
  struct Case {
    std::string sql;
    std::string fragment;
  };
  std::vector<Case> cases = {
      {"SELEC 1", "You have an error in your SQL syntax"},
      {"SELECT * FROM no_such_table", "no_such_table' doesn't exist"},
      {"SELECT 1 FROM DUAL WHERE no_such_column = 1", "Unknown column 'no_such_column'"},
  };
  for (const Case& test_case : cases) {
    auto result = connection_->run(test_case.sql);
    ASSERT_FALSE(result) << test_case.sql;
    EXPECT_NE(result.error().find(test_case.fragment), std::string::npos) << result.error();
    // A SELECT 1 after each error proves that the connection still works.
    QueryResult after = run_ok(*connection_, "SELECT 1");
    EXPECT_EQ(after.rows, (std::vector<ResultRow>{{std::int64_t{1}}}));
  }
}

TEST_F(MysqlRunTest, OnlyTheFirstResultOfAProcedureIsKept) {
  run_ok(*connection_,
         "CREATE PROCEDURE two_results() BEGIN SELECT 1 AS first; "
         "SELECT 2 AS second; END");
  // The procedure sends two result sets and a final status; only the first result set is kept.
  QueryResult result = run_ok(*connection_, "CALL two_results()");
  EXPECT_EQ(result.columns, (std::vector<std::string>{"first"}));
  EXPECT_EQ(result.rows, (std::vector<ResultRow>{{std::int64_t{1}}}));
  // The further result and the final status were read off the connection.
  QueryResult after = run_ok(*connection_, "SELECT 3");
  EXPECT_EQ(after.rows, (std::vector<ResultRow>{{std::int64_t{3}}}));
}

TEST_F(MysqlRunTest, BudgetStopsStreamedResultsAndTheNextStatementRuns) {
  // digits has 10 rows, so a cross join of n copies yields 10^n rows.
  run_ok(*connection_, "CREATE TABLE digits (d INT)");
  run_ok(*connection_, "INSERT INTO digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)");
  struct Case {
    std::string sql;
    std::size_t rows;
    bool truncated;
  };
  // The cases show a budget of 1000 rows. Exactly 10^3 rows fill it without counting as truncated,
  // while one extra row from the UNION, a LIMIT of 1500, or 10^7 rows is cut to 1000 and marked
  // truncated.
  std::vector<Case> cases = {
      {"SELECT a.d FROM digits a, digits b, digits c", 1000, false},
      {"SELECT a.d FROM digits a, digits b, digits c UNION ALL SELECT 0", 1000, true},
      {"SELECT a.d FROM digits a, digits b, digits c, digits d2 LIMIT 1500", 1000, true},
      {"SELECT a.d FROM digits a, digits b, digits c, digits d2, digits e, digits f, digits g",
       1000, true},
      // The first row, larger than the whole budget, is kept cut; it leaves no room for more.
      {"SELECT REPEAT('x', 9000000) FROM digits", 1, true},
  };
  for (const Case& test_case : cases) {
    QueryResult result = run_ok(*connection_, test_case.sql);
    EXPECT_EQ(result.rows.size(), test_case.rows) << test_case.sql;
    EXPECT_EQ(result.truncated, test_case.truncated) << test_case.sql;
    EXPECT_TRUE(result.returned_rows);
    // A statement stopped on the server must not take the next one down with it.
    for (int repeat = 0; repeat < 3; ++repeat) {
      QueryResult after = run_ok(*connection_, "SELECT COUNT(*) FROM digits");
      EXPECT_EQ(after.rows, (std::vector<ResultRow>{{std::int64_t{10}}})) << test_case.sql;
    }
  }
}

TEST_F(MysqlRunTest, WritingStatementsCutByTheBudgetStillCompleteTheirWork) {
  // Stopping these on the server would roll back or skip writes behind the rows shown. The
  // results are large enough that the server is still sending when the budget is reached.
  run_ok(*connection_, "CREATE TABLE source (id INT PRIMARY KEY)");
  // seq_1_to_300000 is a table provided by MariaDB's sequence engine, holding the numbers 1 to
  // 300000.
  run_ok(*connection_, "INSERT INTO source SELECT seq FROM seq_1_to_300000");
  run_ok(*connection_, "CREATE TABLE copied (id INT PRIMARY KEY) ENGINE=InnoDB");
  run_ok(*connection_, "CREATE TABLE audit (note VARCHAR(20)) ENGINE=InnoDB");
  // The procedure streams 300000 rows of about 200 characters each, and its INSERT runs only after
  // that result has been sent in full.
  run_ok(*connection_,
         "CREATE PROCEDURE report_then_write() BEGIN SELECT id, REPEAT('x', 200) FROM source; "
         "INSERT INTO audit VALUES ('after report'); END");
  struct Case {
    std::string sql;
    std::string check;
    std::int64_t expected;
  };
  // Although only 1000 rows are shown, all 300000 copied rows and the single audit row must exist
  // afterwards.
  std::vector<Case> cases = {
      {"INSERT INTO copied SELECT id FROM source RETURNING id", "SELECT COUNT(*) FROM copied",
       300000},
      {"CALL report_then_write()", "SELECT COUNT(*) FROM audit", 1},
  };
  for (const Case& test_case : cases) {
    QueryResult result = run_ok(*connection_, test_case.sql);
    EXPECT_EQ(result.rows.size(), 1000u) << test_case.sql;
    EXPECT_TRUE(result.truncated) << test_case.sql;
    QueryResult check = run_ok(*connection_, test_case.check);
    EXPECT_EQ(check.rows, (std::vector<ResultRow>{{test_case.expected}})) << test_case.sql;
  }
}

TEST_F(MysqlRunTest, TableNamedWithABacktickIsCountedAndPaged) {
  run_ok(*connection_, "CREATE TABLE `we``ird` (id INT)");
  run_ok(*connection_, "INSERT INTO `we``ird` VALUES (1), (2), (3)");
  // load_catalog must count the table even though its name contains a backtick, which quoting
  // doubles.
  auto catalog = connection_->load_catalog();
  ASSERT_TRUE(catalog) << catalog.error();
  const CatalogRelation* relation = find_relation(*catalog, catalog->schemas.at(0).name, "we`ird");
  ASSERT_NE(relation, nullptr);
  EXPECT_EQ(relation->row_count, 3u);

  // Schema and table are quoted separately and joined with a dot, so a backtick in either name
  // stays inside its own quotes.
  std::string page = "SELECT * FROM " + mysql_detail::quote_identifier(catalog->schemas[0].name) +
                     "." + mysql_detail::quote_identifier("we`ird") + " LIMIT 100 OFFSET 0";
  QueryResult result = run_ok(*connection_, page);
  EXPECT_EQ(result.rows.size(), 3u) << page;
}

}  // namespace
}  // namespace db_client
