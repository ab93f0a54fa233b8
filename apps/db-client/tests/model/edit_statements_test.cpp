/*
 * Checks how pending grid edits become parameterized SQL for each engine. sample_changes records
 * one update, one delete and two new rows against the target built by target(). The first test
 * compares the generated SQL text, parameter lists and row labels for Postgres, MySQL and SQLite.
 * The second test checks the review text that lists each statement with its values. The last test
 * checks the error text when a row's key is NULL or a key column is missing.
 */
#include "model/edit_statements.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// The row as read, in the target's column order: id 7, code "k", doc a JSON text, name "old" and
// note NULL. It supplies both the key values and the old values that an UPDATE's WHERE compares
// against.
const ResultRow kRead = {std::int64_t{7}, std::string("k"), std::string("{\"a\":1}"),
                         std::string("old"), NullCell{}};

// The table name holds both a double quote and a backtick, so each engine's quoting is exercised:
// Postgres and SQLite double the `"`, and MySQL doubles the backtick. The key is (id, code), with
// the flag that row_identity sets for the SQLite rowid left false.
EditTarget target(Engine engine) {
  return {engine,
          "app",
          "t\"`x",
          {"id", "code", "doc", "name", "note"},
          {"integer", "text", "json", "text", "text"},
          {{"id", "code"}, false}};
}

// Row 3 gets doc and name, row 1 is deleted, and two rows are added. The first new row gets no
// values, so it becomes DEFAULT VALUES, or `() VALUES ()` on MySQL. The second sets note and then
// name, yet the INSERT lists name before note, which is column order rather than call order.
PendingChanges sample_changes() {
  PendingChanges changes(5);
  // The value looks like a statement, so it shows that values travel only as parameters and never
  // become part of the SQL text.
  changes.set_cell(3, kRead, 3, std::string("it's; DROP TABLE t; --"));
  changes.set_cell(3, kRead, 2, std::string("{}"));
  changes.mark_deleted(1, kRead);
  changes.add_row();
  const std::size_t given = changes.add_row();
  changes.set_new_cell(given, 4, CellValue(NullCell{}));
  changes.set_new_cell(given, 3, CellValue(std::string("")));
  return changes;
}

struct EngineCase {
  Engine engine;
  std::vector<std::string> sql;
};

// The expected order is deletes, then updates, then inserts, even though the delete was recorded
// after the updates. Each UPDATE matches the key columns with = and compares every changed
// column's old value null-safely. Postgres uses IS NOT DISTINCT FROM, and casts JSON to jsonb.
// MySQL uses <=> and SQLite uses IS. Placeholders are $n on Postgres and ? elsewhere.
TEST(EditStatements, DeletesUpdatesInsertsWithPlaceholdersPerEngine) {
  const std::vector<EngineCase> cases = {
      {Engine::Postgres,
       {"DELETE FROM \"app\".\"t\"\"`x\" WHERE \"id\" = $1 AND \"code\" = $2",
        "UPDATE \"app\".\"t\"\"`x\" SET \"doc\" = $1, \"name\" = $2 WHERE \"id\" = $3 AND "
        "\"code\" = $4 AND CAST(\"doc\" AS jsonb) IS NOT DISTINCT FROM CAST($5 AS jsonb) AND "
        "\"name\" IS NOT DISTINCT FROM $6",
        "INSERT INTO \"app\".\"t\"\"`x\" DEFAULT VALUES",
        "INSERT INTO \"app\".\"t\"\"`x\" (\"name\", \"note\") VALUES ($1, $2)"}},
      {Engine::Mysql,
       {"DELETE FROM `app`.`t\"``x` WHERE `id` = ? AND `code` = ?",
        "UPDATE `app`.`t\"``x` SET `doc` = ?, `name` = ? WHERE `id` = ? AND `code` = ? AND "
        "`doc` <=> ? AND `name` <=> ?",
        "INSERT INTO `app`.`t\"``x` () VALUES ()",
        "INSERT INTO `app`.`t\"``x` (`name`, `note`) VALUES (?, ?)"}},
      {Engine::Sqlite,
       {"DELETE FROM \"app\".\"t\"\"`x\" WHERE \"id\" = ? AND \"code\" = ?",
        "UPDATE \"app\".\"t\"\"`x\" SET \"doc\" = ?, \"name\" = ? WHERE \"id\" = ? AND "
        "\"code\" = ? AND \"doc\" IS ? AND \"name\" IS ?",
        "INSERT INTO \"app\".\"t\"\"`x\" DEFAULT VALUES",
        "INSERT INTO \"app\".\"t\"\"`x\" (\"name\", \"note\") VALUES (?, ?)"}},
  };
  for (const EngineCase& engine_case : cases) {
    auto statements = edit_statements(target(engine_case.engine), sample_changes());
    ASSERT_TRUE(statements.has_value()) << statements.error();
    std::vector<std::string> sql;
    for (const EditStatement& statement : *statements) {
      sql.push_back(statement.sql);
    }
    EXPECT_EQ(sql, engine_case.sql);
    ASSERT_EQ(statements->size(), 4u);
    // The parameters are the new values in SET order, then the key values, then the old values of
    // the changed columns.
    const std::vector<CellValue> update_parameters = {
        std::string("{}"),        std::string("it's; DROP TABLE t; --"),
        std::int64_t{7},          std::string("k"),
        std::string("{\"a\":1}"), std::string("old")};
    EXPECT_EQ((*statements)[1].parameters, update_parameters);
    // The typed empty string stays an empty string and is not turned into NULL.
    EXPECT_EQ((*statements)[3].parameters, (std::vector<CellValue>{std::string(""), NullCell{}}));
    // Row labels are 1-based: the deleted row index 1 reads "row 2", and the second added row
    // reads "new row 2".
    EXPECT_EQ((*statements)[0].row_label, "row 2");
    EXPECT_EQ((*statements)[3].row_label, "new row 2");
  }
}

// The review text puts each statement on its own line ending in ";", followed by a comment line
// that shows every placeholder as a literal. Strings are single-quoted with inner quotes doubled,
// and NULL is written bare. SQLite labels its values "1:", "2:" instead of "$1 =".
TEST(EditStatements, ReviewListsEachStatementWithItsParameters) {
  PendingChanges changes(5);
  changes.set_cell(0, kRead, 4, std::string("it's"));
  auto statements = edit_statements(target(Engine::Postgres), changes);
  ASSERT_TRUE(statements.has_value());
  EXPECT_EQ(review_text(*statements, Engine::Postgres),
            "UPDATE \"app\".\"t\"\"`x\" SET \"note\" = $1 WHERE \"id\" = $2 AND \"code\" = $3 "
            "AND \"note\" IS NOT DISTINCT FROM $4;\n"
            "-- $1 = 'it''s', $2 = 7, $3 = 'k', $4 = NULL\n");
  auto on_sqlite = edit_statements(target(Engine::Sqlite), changes);
  ASSERT_TRUE(on_sqlite.has_value());
  EXPECT_NE(review_text(*on_sqlite, Engine::Sqlite).find("\n-- 1: 'it''s', 2: 7, 3: 'k', 4: NULL"),
            std::string::npos);
}

// A NULL in a key column refuses the whole batch, because such a row could not be matched. Row
// index 4 is reported as "row 5".
TEST(EditStatements, RefusesRowsWhoseKeyCannotBeRead) {
  PendingChanges changes(5);
  ResultRow null_key = kRead;
  null_key[1] = NullCell{};
  changes.set_cell(4, null_key, 3, std::string("x"));
  EXPECT_EQ(edit_statements(target(Engine::Sqlite), changes).error(),
            "row 5: its key code was not read whole");
  // Naming a key column that the target's columns lack is refused before any row is looked at.
  EditTarget missing = target(Engine::Sqlite);
  missing.identity.columns = {"rowid"};
  EXPECT_EQ(edit_statements(missing, changes).error(),
            "the key column rowid is not among the rows' columns");
}

}  // namespace
}  // namespace db_client
