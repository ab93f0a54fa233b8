// PgConnection::run against the real server: statements, every conversion of the value table,
// the result budget, and what the budget cut does to the statement on the server.
#include <gtest/gtest.h>

#include <variant>

#include "pg_test_server.h"

namespace db_client {

// gtest prints CellValue through this overload, found by argument lookup in db_client. It writes
// the variant's alternative index and then its display text, so a failure shows which kind differs
// as well as the value.
void PrintTo(const CellValue& cell, std::ostream* out) {
  *out << cell.index() << ":" << cell_text(cell);
}

namespace {

using testing::run_or_fail;

// One statement that must return one row whose cells match row in alternative and display text.
struct ValueCase {
  const char* sql;
  std::vector<CellValue> row;
};

TEST(PgRunTest, RunsOneStatementAtATime) {
  DBC_REQUIRE_PG_SERVER(profile);
  DBC_OPEN_PG(connection, profile);
  // A text of only whitespace runs as the empty result, not as an error.
  EXPECT_EQ(run_or_fail(connection, " \n\t "), empty_result());

  // Only a text of several statements is told as one.
  constexpr std::string_view kPrefix = "Only one SQL statement at a time is supported: ";
  // Of the three failing texts only the two-statement one carries the prefix; the syntax error and
  // the missing table come back without it.
  for (const char* refused : {"select 1; select 2", "SELEC 1", "SELECT * FROM no_such_table"}) {
    const auto result = connection.run(refused);
    ASSERT_FALSE(result.has_value()) << refused;
    EXPECT_EQ(result.error().starts_with(kPrefix),
              refused == std::string_view("select 1; select 2"))
        << result.error();
  }

  run_or_fail(connection, "CREATE TEMP TABLE three (id int)");
  run_or_fail(connection, "INSERT INTO three VALUES (1), (2), (3)");
  // An UPDATE reports its count in affected_rows and, having no result columns, has returned_rows
  // false.
  const QueryResult updated = run_or_fail(connection, "UPDATE three SET id = id + 10");
  EXPECT_EQ(updated.affected_rows, 3u);
  EXPECT_TRUE(updated.columns.empty());
  EXPECT_FALSE(updated.returned_rows);
  EXPECT_FALSE(updated.truncated);

  const QueryResult selected =
      run_or_fail(connection, "SELECT id AS \"Id\", id * 2 FROM three ORDER BY id");
  // The unnamed expression column takes the server's name ?column?, and the quoted alias keeps its
  // case.
  EXPECT_EQ(selected.columns, (std::vector<std::string>{"Id", "?column?"}));
  EXPECT_TRUE(selected.returned_rows);
  EXPECT_FALSE(selected.affected_rows.has_value());
  ASSERT_EQ(selected.rows.size(), 3u);
  // After ORDER BY, row 2 is id 3 + 10 = 13 and 13 * 2 = 26; the int4 values arrive as int64.
  EXPECT_EQ(selected.rows[2], (ResultRow{std::int64_t{13}, std::int64_t{26}}));

  // The first id is now 11, so 11 - 11 divides by zero; the error comes back as the bare message.
  const auto failed = connection.run("SELECT 1 / (id - 11) FROM three");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "division by zero");
  // After a failed statement the same connection still runs the next one.
  EXPECT_EQ(run_or_fail(connection, "SELECT 1").rows.size(), 1u);
}

TEST(PgRunTest, ConvertsEveryValueKind) {
  DBC_REQUIRE_PG_SERVER(profile);
  DBC_OPEN_PG(connection, profile);
  // The zone makes timestamptz show in local time. For example, input 13:45:07+02 is 11:45:07 UTC
  // and shows as 12:45:07+01 in Berlin in February.
  run_or_fail(connection, "SET TIME ZONE 'Europe/Berlin'");
  // A pg_temp enum lives only for this session; below, its values show as text and an array of it
  // as unsupported.
  run_or_fail(connection, "CREATE TYPE pg_temp.mood AS ENUM ('sad', 'ok')");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so int8 must stay int64. float4 0.1
  // is expected as the float widened, not reparsed as a double. Year 1 BC shows as year 0000, and
  // years past 9999 get a + sign. One-dimensional arrays show in brackets with NULL, while a
  // two-dimensional array keeps the server's brace text.
  const ValueCase cases[] = {
      {"SELECT NULL::int4, NULL::text, NULL::int4[]", {NullCell{}, NullCell{}, NullCell{}}},
      {"SELECT 42::int2, -7::int4, 9007199254740993::int8",
       {std::int64_t{42}, std::int64_t{-7}, std::int64_t{9007199254740993}}},
      {"SELECT 1.5::float4, 0.1::float4, 1e300::float8, 'NaN'::float8",
       {1.5, static_cast<double>(0.1f), 1e300, std::numeric_limits<double>::quiet_NaN()}},
      {"SELECT true, false", {"true", "false"}},
      {"SELECT '\\x010203'::bytea, ''::bytea", {kept_bytes(std::string("\x01\x02\x03", 3)), kept_bytes("")}},
      {"SELECT 'abc'::text, 'n'::name, 'x'::char(3), 'v\u00e9'::varchar",
       {"abc", "n", "x  ", "v\u00e9"}},
      {"SELECT '{\"b\": [1, 2], \"a\": {\"c\": null}}'::json, "
       "'{\"b\": 1, \"a\": [true, \"x y\"]}'::jsonb",
       {"{\"b\":[1,2],\"a\":{\"c\":null}}", "{\"a\":[true,\"x y\"],\"b\":1}"}},
      {"SELECT 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid",
       {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}},
      {"SELECT 'NaN'::numeric, -0.50::numeric(4,2), 0.000, 10000::numeric",
       {"NaN", "-0.50", "0.000", "10000"}},
      {"SELECT '2024-02-29'::date, '10000-03-01'::date, '0001-01-01 BC'::date",
       {"2024-02-29", "+10000-03-01", "0000-01-01"}},
      {"SELECT '13:45:07'::time, '13:45:07.5'::time, '00:00:00.000123'::time, '24:00:00'::time",
       {"13:45:07", "13:45:07.500", "00:00:00.000123", "24:00:00"}},
      {"SELECT '2024-02-29 13:45:07.25'::timestamp, 'infinity'::timestamp",
       {"2024-02-29 13:45:07.250", "infinity"}},
      {"SELECT '2024-02-29 13:45:07.000001+02'::timestamptz, "
       "'10000-01-01 00:00:00+00'::timestamptz",
       {"2024-02-29 12:45:07.000001+01", "10000-01-01 01:00:00+01"}},
      {"SELECT 'pg_class'::regclass::oid, '1 day'::interval, 'a'::\"char\", 'ok'::pg_temp.mood",
       {"1259", "1 day", "a", "ok"}},
      {"SELECT relname, relacl FROM pg_class WHERE relname = 'pg_class'",
       {"pg_class", "<aclitem[]: unsupported array element type aclitem>"}},
      {"SELECT aclitem 'postgres=arwdDxt/postgres', 2.5::float8, '\\x0102'::bytea",
       {"postgres=arwdDxt/postgres", 2.5, BytesCell{2}}},
      {"SELECT ARRAY[1, NULL, 3], '{}'::int[], ARRAY[[1, 2], [3, 4]]",
       {"[1, NULL, 3]", "[]", "{{1,2},{3,4}}"}},
      {"SELECT array_fill(7, ARRAY[100001]), ARRAY['a,b', 'c']",
       {"<int4[]: 100001 elements exceeds display limit of 100000>", "[a,b, c]"}},
      {"SELECT ARRAY['1 day'::interval], ARRAY['sad'::pg_temp.mood]",
       {"<interval[]: unsupported array element type interval>",
        "<mood[]: unsupported array element type mood>"}},
      {"SELECT ARRAY[1.50, NULL]::numeric[], ARRAY['2024-01-02'::date], ARRAY[true], "
       "ARRAY['{\"k\": 1}'::jsonb]",
       {"[1.50, NULL]", "[2024-01-02]", "[true]", "[{\"k\":1}]"}},
  };
  // Each statement must give exactly one row with as many cells as expected before any cell is
  // compared.
  for (const auto& test_case : cases) {
    const QueryResult result = run_or_fail(connection, test_case.sql);
    ASSERT_EQ(result.rows.size(), 1u) << test_case.sql;
    ASSERT_EQ(result.rows[0].size(), test_case.row.size()) << test_case.sql;
    for (std::size_t column = 0; column < test_case.row.size(); ++column) {
      // NaN never equals itself: compare display texts, which the alternative check backs.
      EXPECT_EQ(result.rows[0][column].index(), test_case.row[column].index())
          << test_case.sql << " column " << column;
      EXPECT_EQ(cell_text(result.rows[0][column]), cell_text(test_case.row[column]))
          << test_case.sql << " column " << column;
    }
  }

  // Twenty texts of 1000 characters make an array of about 20000 characters. Its display is cut,
  // ends with the ellipsis and the marker, and stays within 16 KiB.
  const QueryResult long_texts =
      run_or_fail(connection, "SELECT ARRAY(SELECT repeat('x', 1000) FROM generate_series(1, 20))");
  ASSERT_EQ(long_texts.rows.size(), 1u);
  const std::string shown = cell_text(long_texts.rows[0][0]);
  EXPECT_TRUE(shown.starts_with("[xxx"));
  EXPECT_TRUE(shown.ends_with("]\u2026 [truncated]"));
  EXPECT_LE(shown.size(), 16'384u);
}

// What one statement gave, as a script step states it: "error: " and the message, "empty" for
// the empty result, "ok" for a statement without result columns, "no rows", or the cells of
// the first row joined by "|".
std::string outcome(const std::expected<QueryResult, std::string>& result) {
  // The checks run in this order, so a result that fits several labels gets the earliest: an
  // error, then the empty result, then a result without columns, then one without rows.
  if (!result) {
    return "error: " + result.error();
  }
  if (*result == empty_result()) {
    return "empty";
  }
  if (result->columns.empty()) {
    return "ok";
  }
  if (result->rows.empty()) {
    return "no rows";
  }
  // Only the cells of the first row are joined by |. For a one-cell row this is just the cell's
  // text, as when SHOW gives 5s.
  std::string text;
  for (const auto& cell : result->rows[0]) {
    text += (text.empty() ? "" : "|") + cell_text(cell);
  }
  return text;
}

// One statement of a script and the outcome() text it must produce.
struct ScriptStep {
  const char* sql;
  const char* expected;  // see outcome()
};

// A labelled sequence of steps that all run on one fresh connection.
struct Script {
  const char* label;
  std::vector<ScriptStep> steps;
};

// Statements run one after the other on one connection, each followed, like on the worker,
// by a catalog load when it returned no result columns (which counts the rows of a table).
TEST(PgRunTest, SessionScripts) {
  DBC_REQUIRE_PG_SERVER(server);
  testing::ScratchDatabase scratch(server);
  // In the position case the fourth line is four spaces, 'café', a comma and a space, so nope
  // starts at column 13 when é counts as one character. The multi-statement error keeps the prefix
  // and appends the server's reason.
  const Script scripts[] = {
      {"a SET LOCAL ends with its transaction although the catalog loaded in between",
       {{"SET statement_timeout = '2min'", "ok"},
        {"BEGIN", "ok"},
        {"SET LOCAL statement_timeout = '5s'", "ok"},
        {"CREATE TEMP TABLE scratch_rows (id int)", "ok"},
        {"SHOW statement_timeout", "5s"},
        {"COMMIT", "ok"},
        {"SHOW statement_timeout", "2min"}}},
      {"a session SET inside a transaction block stays set",
       {{"BEGIN", "ok"},
        {"SET statement_timeout = '7s'", "ok"},
        {"SHOW statement_timeout", "7s"},
        {"COMMIT", "ok"},
        {"SHOW statement_timeout", "7s"},
        {"RESET statement_timeout", "ok"},
        {"SHOW statement_timeout", "0"}}},
      {"a SET LOCAL rolled back with its savepoint",
       {{"BEGIN", "ok"},
        {"SAVEPOINT inner_step", "ok"},
        {"SET LOCAL statement_timeout = '3s'", "ok"},
        {"ROLLBACK TO SAVEPOINT inner_step", "ok"},
        {"SHOW statement_timeout", "0"},
        {"SET LOCAL statement_timeout = '4s'", "ok"},
        {"SHOW statement_timeout", "4s"},
        {"ROLLBACK", "ok"},
        {"SHOW statement_timeout", "0"}}},
      {"texts without a statement give the empty result",
       {{";", "empty"},
        {"-- note", "empty"},
        {"/* c */", "empty"},
        {" ;\n-- note\n/* a /* nested */ comment */ ; ", "empty"},
        {"SELECT 1 -- and a note", "1"}}},
      {"error texts are one line, positions are line and column of the text run",
       {{"selec 1", "error: syntax error at or near \"selec\" (line 1, column 1)"},
        {"\n\n  SELECT 1,\n    'caf\u00e9', nope",
         "error: column \"nope\" does not exist (line 4, column 13)"},
        {"SELECT idd FROM (VALUES (1)) AS t (id)",
         "error: column \"idd\" does not exist (line 1, column 8) HINT: Perhaps you meant to "
         "reference the column \"t.id\"."},
        {"SELECT 1 / 0", "error: division by zero"},
        {"CREATE TEMP TABLE unique_ids (id int PRIMARY KEY)", "ok"},
        {"INSERT INTO unique_ids VALUES (1), (1)",
         "error: duplicate key value violates unique constraint \"unique_ids_pkey\" DETAIL: "
         "Key (id)=(1) already exists."},
        {"SELECT 1; SELECT 2",
         "error: Only one SQL statement at a time is supported: cannot insert multiple commands "
         "into a prepared statement"}}},
  };
  // Each script opens its own connection, so SETs from one script cannot reach the next. The
  // scratch database keeps the counted table apart from other tests.
  for (const auto& script : scripts) {
    DBC_OPEN_PG(connection, scratch.profile());
    // IF NOT EXISTS is needed because every script reuses the same scratch database; the table
    // gives the catalog load rows to count.
    run_or_fail(connection, "CREATE TABLE IF NOT EXISTS counted (id int)");
    for (const auto& step : script.steps) {
      const auto result = connection.run(step.sql);
      EXPECT_EQ(outcome(result), step.expected) << script.label << ": " << step.sql;
      // The catalog load also runs between the statements of an open transaction. The first and
      // third scripts check through SHOW that it neither ends the transaction nor resets SET
      // LOCAL.
      if (result && result->columns.empty()) {
        const auto catalog = connection.load_catalog();
        EXPECT_TRUE(catalog.has_value()) << script.label << ": " << catalog.error();
      }
    }
  }
}

TEST(PgRunTest, AppliesTheResultBudget) {
  DBC_REQUIRE_PG_SERVER(profile);
  DBC_OPEN_PG(connection, profile);
  struct BudgetCase {
    const char* sql;
    std::size_t rows;
    bool truncated;
  };
  // The row budget is 1000: 1000 rows fit untruncated, and 1001 are cut to 1000 with truncated
  // set. Two rows of 5000000 characters keep only the first and set truncated. A single row of
  // 8388608 or 8388609 characters comes back alone without truncated.
  const BudgetCase cases[] = {
      {"SELECT g FROM generate_series(1, 1000) g", 1000, false},
      {"SELECT g FROM generate_series(1, 1001) g", 1000, true},
      {"SELECT g FROM generate_series(1, 999) g", 999, false},
      // Read in text (oid has no decoder), cut short and cancelled like any other.
      {"SELECT g, g::oid FROM generate_series(1, 5000000) g", 1000, true},
      // A row larger than the whole budget is kept cut; one that fits a result of its own ends
      // the rows before it.
      {"SELECT repeat('x', 8388609)", 1, false},
      {"SELECT repeat('x', 8388608)", 1, false},
      {"SELECT repeat('x', 5000000) FROM generate_series(1, 2)", 1, true},
  };
  for (const auto& test_case : cases) {
    const QueryResult result = run_or_fail(connection, test_case.sql);
    EXPECT_EQ(result.rows.size(), test_case.rows) << test_case.sql;
    EXPECT_EQ(result.truncated, test_case.truncated) << test_case.sql;
    // returned_rows stays true however the rows were cut.
    EXPECT_TRUE(result.returned_rows);
    // The connection is ready for the next statement whatever happened to the rest.
    EXPECT_EQ(run_or_fail(connection, "SELECT 5").rows.size(), 1u);
  }
}

// Returns the first cell of a one-row result as int64. Any other shape adds a failure and returns
// -1 so the test goes on, and the holds_alternative check keeps std::get from throwing.
std::int64_t single_integer(PgConnection& connection, std::string_view sql) {
  const QueryResult result = run_or_fail(connection, sql);
  if (result.rows.size() != 1 || !std::holds_alternative<std::int64_t>(result.rows[0][0])) {
    ADD_FAILURE() << sql << " gave no single integer";
    return -1;
  }
  return std::get<std::int64_t>(result.rows[0][0]);
}

// A sequence shows how far the server got: nextval() is never rolled back, so it tells a
// cancelled statement (far below the end) from one that was read to its end.
TEST(PgRunTest, CutShortStatementIsCancelledOnlyWhenNothingIsLost) {
  DBC_REQUIRE_PG_SERVER(profile);
  DBC_OPEN_PG(connection, profile);
  run_or_fail(connection, "CREATE TEMP SEQUENCE counter");
  const QueryResult cut =
      run_or_fail(connection, "SELECT nextval('counter') FROM generate_series(1, 5000000)");
  // The first and last kept values, 1 and 1000, show that the rows arrive in order and none were
  // skipped before the cut.
  ASSERT_EQ(cut.rows.size(), 1000u);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.rows.front()[0], CellValue(std::int64_t{1}));
  EXPECT_EQ(cut.rows.back()[0], CellValue(std::int64_t{1000}));
  // A last_value below 5000000 shows the server stopped early, and the following SELECT 1 shows
  // the connection is usable after the cancel.
  EXPECT_LT(single_integer(connection, "SELECT last_value FROM counter"), 5'000'000);
  EXPECT_EQ(single_integer(connection, "SELECT 1"), 1);

  // Inside a transaction block a cancel would abort the user's transaction: read to the end.
  run_or_fail(connection, "BEGIN");
  run_or_fail(connection, "CREATE TEMP SEQUENCE in_block");
  const QueryResult in_block =
      run_or_fail(connection, "SELECT nextval('in_block') FROM generate_series(1, 20000)");
  // The rows are still cut to the budget, but a last_value of 20000 shows every row was produced.
  EXPECT_TRUE(in_block.truncated);
  EXPECT_EQ(single_integer(connection, "SELECT last_value FROM in_block"), 20000);
  run_or_fail(connection, "COMMIT");

  // A data-changing statement with RETURNING keeps every change although its rows are cut.
  run_or_fail(connection, "CREATE TEMP TABLE kept (v int)");
  const QueryResult inserted =
      run_or_fail(connection, "INSERT INTO kept SELECT generate_series(1, 1500) RETURNING v");
  EXPECT_EQ(inserted.rows.size(), 1000u);
  EXPECT_TRUE(inserted.truncated);
  // A count of 1500 against 1000 returned rows shows the insert ran to its end.
  EXPECT_EQ(single_integer(connection, "SELECT count(*) FROM kept"), 1500);
}

TEST(PgRunTest, CancelStopsARunningStatement) {
  DBC_REQUIRE_PG_SERVER(profile);
  DBC_OPEN_PG(sleeper, profile);
  DBC_OPEN_PG(observer, profile);
  // Two connections: sleeper runs the long statement, and observer watches it in pg_stat_activity
  // through sleeper's backend pid.
  const std::int64_t sleeper_pid = single_integer(sleeper, "SELECT pg_backend_pid()");
  // The handle is taken before the thread starts and is later fired from the main thread while
  // sleeper is busy inside run().
  const PgCancelHandle handle = sleeper.cancel_handle();

  std::expected<QueryResult, std::string> slept;
  std::thread worker([&] { slept = sleeper.run("SELECT pg_sleep(30)"); });
  // Wait until the server runs the statement, so the cancel cannot arrive before it.
  const std::string active_query =
      "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(sleeper_pid) +
      " AND state = 'active' AND query LIKE '%pg_sleep%'";
  bool active = false;
  // Up to 3000 polls 10 ms apart make about 30 seconds, the length of the sleep itself.
  for (int attempt = 0; attempt < 3000 && !active; ++attempt) {
    active = single_integer(observer, active_query) == 1;
    if (!active) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(active) << "the statement never became active on the server";
  handle.fire();
  // join comes before slept is read, because the worker thread writes it.
  worker.join();
  ASSERT_FALSE(slept.has_value());
  EXPECT_EQ(slept.error(), "canceling statement due to user request");
  // The sleeper connection runs statements normally after its statement was cancelled.
  EXPECT_EQ(single_integer(sleeper, "SELECT 1"), 1);
}

TEST(PgRunTest, ConnectsOverTlsWhenOffered) {
  DBC_REQUIRE_PG_SERVER(profile);
  const auto tls_profile = testing::tls_only_profile();
  ASSERT_TRUE(tls_profile.has_value()) << "DBC_PG_TLS_USER and DBC_PG_TLS_PASSWORD are not set";
  constexpr std::string_view kUsesTls = "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
  // Both the ordinary profile and the TLS-only role must report ssl true, so the ordinary
  // connection also uses TLS when the server offers it.
  for (const ConnectionProfile& each : {profile, *tls_profile}) {
    DBC_OPEN_PG(connection, each);
    const QueryResult result = run_or_fail(connection, kUsesTls);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], CellValue("true")) << each.user;
  }

  // A wrong password must fail with the server's authentication message, and that message must
  // contain no newline.
  ConnectionProfile wrong = profile;
  wrong.password = "not-the-password";
  const auto refused = PgConnection::open(wrong);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("password authentication failed"), std::string::npos)
      << refused.error();
  EXPECT_EQ(refused.error().find('\n'), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace db_client
