// One table of cases that edits a table's rows through the worker as the Data tab does (read
// the rows, record pending changes, build the statements, apply them in one transaction) and
// reads the table back on a connection of the test's own. Every engine's test program runs
// the same table against its engine (see table_edits_server.h).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/edit_statements.h"
#include "model/row_identity.h"
#include "table_edits_server.h"
#include "worker/worker_handle.h"

namespace db_client::testing {

// Each row becomes its cells' cell_text joined with "|", with nothing before the first cell; a row
// of 1 and "a" gives "1|a", the form expected_rows is written in.
std::vector<std::string> joined_rows(const QueryResult& result) {
  std::vector<std::string> rows;
  for (const ResultRow& row : result.rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      line += (column == 0 ? "" : "|") + cell_text(row[column]);
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

namespace {

// A value per engine: PostgreSQL, MySQL, SQLite.
struct PerEngine {
  // Any engine other than Postgres or Mysql gets the sqlite value.
  std::string postgres, mysql, sqlite;
  std::string operator()(Engine engine) const {
    return engine == Engine::Postgres ? postgres : engine == Engine::Mysql ? mysql : sqlite;
  }
};
// One text for all three engines.
PerEngine same(std::string text) {
  return {text, text, text};
}

// The rows of table t as the worker's page shows them, to edit by row index.
struct ReadRows {
  // The rows as the worker returned them, indexed by set and remove; on a table read by rowid each
  // row starts with the rowid.
  std::vector<ResultRow> rows;
  // Records a cell edit of row `row`, column `column`.
  std::function<void(std::size_t row, std::size_t column, CellValue value)> set;
  // Marks row `row` deleted, keyed by its values as read.
  std::function<void(std::size_t row)> remove;
  // Points at the test's PendingChanges so a case can add new rows itself; set and remove record
  // into the same object.
  PendingChanges* changes = nullptr;
};

// One case: a table built by setup, edits recorded against the rows as read, and what the table
// holds after applying, read back through check_sql.
struct EditCase {
  std::string name;
  std::vector<PerEngine> setup;  // run before the worker connects
  // Gets the engine so a case can pick a value per engine.
  std::function<void(ReadRows&, Engine)> edit;
  // Run on the test's own connection after the rows were read, before applying.
  std::vector<PerEngine> meanwhile = {};
  // Run on the worker before applying, as the user's own statements.
  std::vector<std::string> user_statements = {};
  // The failure expected: its statement index and the text it contains; none: applied.
  std::optional<std::size_t> failing_statement = std::nullopt;
  // A non-empty text means the apply must fail, and then failing_statement is compared as it
  // stands: nullopt expects a failure tied to no statement, as in the open-transaction case.
  std::string failure_contains = {};
  // The identity refusal expected per engine (empty: the table is editable there).
  PerEngine identity_refusal = {};
  // The columns the catalog marks as computed by the database, joined with ",".
  PerEngine generated_columns = {};
  // Its rows, joined by joined_rows, are compared in order with expected_rows.
  PerEngine check_sql = same("SELECT * FROM t ORDER BY 1");
  std::vector<PerEngine> expected_rows = {};
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const EditCase& edit_case, std::ostream* out) {
  *out << edit_case.name;
}

// Most cases give their values, numbers and dates included, as such text cells.
CellValue text(std::string value) {
  return CellValue(std::move(value));
}

// Quotes, backslashes and a statement terminator in one value: the test checks that it appears in
// no built statement's SQL and that it is read back unchanged.
const std::string kHostile = "it's \"quoted\" \\ back\\\\slash '); DROP TABLE t; --";

// Each case's name also becomes the name of its test instance.
std::vector<EditCase> edit_cases() {
  return {
      {.name = "values_of_every_kind_with_null_distinct_from_empty",
       .setup = {{"CREATE TABLE t (id integer PRIMARY KEY, name text, qty integer, flag boolean, "
                  "day date, at timestamptz, doc json, note text)",
                  "CREATE TABLE t (id int PRIMARY KEY, name text, qty int, flag boolean, "
                  "day date, at datetime, doc json, note text)",
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, flag BOOLEAN, "
                  "day DATE, at TIMESTAMP, doc JSON, note TEXT)"},
                 {"INSERT INTO t VALUES (1, 'a', 1, false, '2024-01-01', "
                  "'2024-01-01 10:00:00+00', '{\"a\": 1}', 'x'), "
                  "(2, 'b', 2, true, '2024-01-02', '2024-01-02 10:00:00+00', '[]', 'y')",
                  "INSERT INTO t VALUES (1, 'a', 1, false, '2024-01-01', '2024-01-01 10:00:00', "
                  "'{\"a\": 1}', 'x'), (2, 'b', 2, true, '2024-01-02', '2024-01-02 10:00:00', "
                  "'[]', 'y')",
                  "INSERT INTO t VALUES (1, 'a', 1, 0, '2024-01-01', '2024-01-01 10:00:00', "
                  "'{\"a\": 1}', 'x'), (2, 'b', 2, 1, '2024-01-02', '2024-01-02 10:00:00', "
                  "'[]', 'y')"}},
       .edit =
           [](ReadRows& rows, Engine engine) {
             rows.set(0, 1, text("renamed"));
             rows.set(0, 2, text("42"));  // as typed
             // Postgres gets the boolean as text, the others the integer 1, which is how the check
             // reads it back on MySQL and SQLite.
             rows.set(0, 3, engine == Engine::Postgres ? text("true") : CellValue(std::int64_t{1}));
             rows.set(0, 4, text("2025-02-03"));
             // Postgres's value carries a +01 offset, so read in UTC it is 04:05:06, the same as
             // the other engines' value without an offset.
             rows.set(0, 5,
                      text(engine == Engine::Postgres ? "2025-02-03 05:05:06+01"
                                                      : "2025-02-03 04:05:06"));
             rows.set(0, 6, text("{\"b\": [1, 2]}"));
             // An empty text on row 0 and a NULL on row 1 are told apart by the check's "note IS
             // NULL" column: false or 0 with nothing after the bar, against true or 1 followed by
             // NULL.
             rows.set(0, 7, text(""));
             rows.set(1, 7, NullCell{});
           },
       .check_sql = {"SELECT id, name, qty, flag::text, day::text, "
                     "to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), doc::text, "
                     "note IS NULL, note FROM t ORDER BY id",
                     "SELECT id, name, qty, flag, CAST(day AS char), CAST(at AS char), doc, "
                     "note IS NULL, note FROM t ORDER BY id",
                     "SELECT id, name, typeof(qty) || ' ' || qty, flag, day, at, doc, "
                     "note IS NULL, note FROM t ORDER BY id"},
       .expected_rows = {{"1|renamed|42|true|2025-02-03|2025-02-03 04:05:06|{\"b\": [1, 2]}|false|",
                          "1|renamed|42|1|2025-02-03|2025-02-03 04:05:06|{\"b\": [1, 2]}|0|",
                          "1|renamed|integer 42|1|2025-02-03|2025-02-03 04:05:06|{\"b\": [1, "
                          "2]}|0|"},
                         {"2|b|2|true|2024-01-02|2024-01-02 10:00:00|[]|true|NULL",
                          "2|b|2|1|2024-01-02|2024-01-02 10:00:00|[]|1|NULL",
                          "2|b|integer 2|1|2024-01-02|2024-01-02 10:00:00|[]|1|NULL"}}},
      {.name = "insert_with_defaults_and_generated_key",
       .setup = {{"CREATE TABLE t (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'unnamed')",
                  "CREATE TABLE t (id int AUTO_INCREMENT PRIMARY KEY, "
                  "name varchar(20) NOT NULL DEFAULT 'unnamed')",
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'unnamed')"},
                 same("INSERT INTO t (name) VALUES ('first')")},
       .edit =
           [](ReadRows& rows, Engine) {
             // An added row with no cell set takes every column's default: key 2 and name
             // "unnamed" in the expected rows.
             rows.changes->add_row();
             const std::size_t given = rows.changes->add_row();
             rows.changes->set_new_cell(given, 1, text("given"));
           },
       .expected_rows = {same("1|first"), same("2|unnamed"), same("3|given")}},
      {.name = "delete_two_rows",
       .setup = {same("CREATE TABLE t (id integer PRIMARY KEY, name varchar(10))"),
                 same("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")},
       .edit =
           [](ReadRows& rows, Engine) {
             // Rows are indexed in the order read, so 0 and 2 are ids 1 and 3, leaving only id 2.
             rows.remove(0);
             rows.remove(2);
           },
       .expected_rows = {same("2|b")}},
      {.name = "composite_primary_key",
       .setup = {same("CREATE TABLE t (a integer, b integer, v varchar(10), PRIMARY KEY (a, b))"),
                 same("INSERT INTO t VALUES (1, 1, 'x'), (1, 2, 'y')")},
       .edit =
           [](ReadRows& rows, Engine) {
             // Row index 1 is the key (1, 2); column 2 is v.
             rows.set(1, 2, text("z"));
             // The key's own value, typed: the row matches though the server changes nothing.
             rows.set(0, 0, text("1"));
           },
       .check_sql = same("SELECT * FROM t ORDER BY a, b"),
       .expected_rows = {same("1|1|x"), same("1|2|z")}},
      {.name = "unique_key_without_primary_key",
       .setup = {same("CREATE TABLE t (code varchar(10) NOT NULL UNIQUE, v varchar(10))"),
                 same("INSERT INTO t VALUES ('k1', 'x'), ('k2', 'y')")},
       .edit = [](ReadRows& rows, Engine) { rows.set(0, 1, text("changed")); },
       .expected_rows = {same("k1|changed"), same("k2|y")}},
      {.name = "no_key_is_read_only_but_sqlite_has_the_rowid",
       .setup = {same("CREATE TABLE t (a integer, v varchar(10))"),
                 same("INSERT INTO t VALUES (1, 'x'), (1, 'x')")},
       .edit = [](ReadRows& rows, Engine) { rows.set(1, 1, text("second")); },
       .identity_refusal = {std::string(kNoRowKeyNote), std::string(kNoRowKeyNote), ""},
       .check_sql = same("SELECT a, v FROM t ORDER BY v"),
       .expected_rows = {same("1|second"), same("1|x")}},
      {.name = "generated_columns_are_left_to_the_database",
       .setup = {{"CREATE TABLE t (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a integer, "
                  "doubled integer GENERATED ALWAYS AS (a * 2) STORED, "
                  "n integer GENERATED BY DEFAULT AS IDENTITY)",
                  "CREATE TABLE t (id int AUTO_INCREMENT PRIMARY KEY, a int, "
                  "doubled int AS (a * 2) VIRTUAL, tripled int AS (a * 3) STORED)",
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, "
                  "doubled INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL, "
                  "tripled INTEGER AS (a * 3) STORED)"},
                 same("INSERT INTO t (a) VALUES (1)")},
       .edit =
           [](ReadRows& rows, Engine) {
             // Column 1 is a; the generated columns are not set, and the expected rows show them
             // computed from the new a: 4 doubles to 8 and, on MySQL and SQLite, triples to 12.
             rows.set(0, 1, text("4"));
             const std::size_t added = rows.changes->add_row();
             rows.changes->set_new_cell(added, 1, text("5"));
           },
       .generated_columns = {"id,doubled", "doubled,tripled", "doubled,tripled"},
       .expected_rows = {{"1|4|8|1", "1|4|8|12", "1|4|8|12"},
                         {"2|5|10|2", "2|5|10|15", "2|5|10|15"}}},
      {.name = "row_changed_by_another_session_applies_nothing",
       .setup = {same("CREATE TABLE t (id integer PRIMARY KEY, name varchar(10))"),
                 same("INSERT INTO t VALUES (1, 'a'), (2, 'b')")},
       .edit =
           [](ReadRows& rows, Engine) {
             // The change to row 2 becomes statement 1; the other session's update makes it fail,
             // and the expected rows show statement 0's change to row 1 undone as well.
             rows.set(0, 1, text("mine"));
             rows.set(1, 1, text("mine too"));
           },
       .meanwhile = {same("UPDATE t SET name = 'theirs' WHERE id = 2")},
       .failing_statement = 1,
       .failure_contains = "row 2: " + std::string(kRowChangedNote),
       .expected_rows = {same("1|a"), same("2|theirs")}},
      {.name = "row_deleted_by_another_session_applies_nothing",
       .setup = {same("CREATE TABLE t (id integer PRIMARY KEY, name varchar(10))"),
                 same("INSERT INTO t VALUES (1, 'a'), (2, 'b')")},
       .edit =
           [](ReadRows& rows, Engine) {
             // Statement 1, the delete of id 2, finds its row gone; id 1 survives because the
             // whole transaction is undone.
             rows.remove(0);
             rows.remove(1);
           },
       .meanwhile = {same("DELETE FROM t WHERE id = 2")},
       .failing_statement = 1,
       .failure_contains = "row 2: " + std::string(kRowChangedNote),
       .expected_rows = {same("1|a")}},
      {.name = "check_constraint_mid_transaction_rolls_everything_back",
       .setup = {same("CREATE TABLE t (id integer PRIMARY KEY, qty integer CHECK (qty >= 0))"),
                 same("INSERT INTO t VALUES (1, 1), (2, 2)")},
       .edit =
           [](ReadRows& rows, Engine) {
             // Statement 0 sets qty 5 and statement 1 breaks the CHECK with -1; the table reads
             // back as it was, with qty 1 kept and no row 3.
             rows.set(0, 1, text("5"));
             rows.set(1, 1, text("-1"));
             const std::size_t added = rows.changes->add_row();
             rows.changes->set_new_cell(added, 0, text("3"));
           },
       .failing_statement = 1,
       .failure_contains = "row 2: ",
       .expected_rows = {same("1|1"), same("2|2")}},
      {.name = "hostile_text_is_stored_literally",
       .setup = {same("CREATE TABLE t (id integer PRIMARY KEY, name varchar(100))"),
                 same("INSERT INTO t VALUES (1, 'a')")},
       .edit =
           [](ReadRows& rows, Engine) {
             // The same text goes through an update and an insert; both rows must read back with
             // it unchanged.
             rows.set(0, 1, text(kHostile));
             const std::size_t added = rows.changes->add_row();
             rows.changes->set_new_cell(added, 0, text("2"));
             rows.changes->set_new_cell(added, 1, text(kHostile));
           },
       .expected_rows = {same("1|" + kHostile), same("2|" + kHostile)}},
      {.name = "the_users_open_transaction_is_left_alone",
       .setup = {same("CREATE TABLE t (id integer PRIMARY KEY, name varchar(10))"),
                 same("INSERT INTO t VALUES (1, 'a')")},
       .edit = [](ReadRows& rows, Engine) { rows.set(0, 1, text("edited")); },
       .user_statements = {"BEGIN", "UPDATE t SET name = 'users' WHERE id = 1"},
       .failure_contains = std::string(kOwnTransactionNote),
       // The user's uncommitted change is not visible here: nothing was committed for them.
       .expected_rows = {same("1|a")}},
  };
}

// Waits for a reply of type `Reply`, dropping the catalog steps around it.
template <typename Reply>
Reply await(WorkerHandle& worker) {
  // Drains up to 100 batches of replies and returns the first of type Reply, dropping the other
  // replies of that batch and of the batches before it; with no match it records a failure and
  // returns a value-initialized Reply.
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (WorkerReply& reply : worker.blocking_drain()) {
      if (auto* wanted = std::get_if<Reply>(&reply)) {
        return std::move(*wanted);
      }
    }
  }
  ADD_FAILURE() << "the reply never arrived";
  return Reply{};
}

// Each parameter is one EditCase, run once against the engine that open_edit_server gives.
class TableEditCases : public ::testing::TestWithParam<EditCase> {};

TEST_P(TableEditCases, AppliesInOneTransactionAndReadsBack) {
  const EditCase& edit_case = GetParam();
  std::unique_ptr<EditServer> server = open_edit_server();
  // open_edit_server may answer null when this engine's server is not configured; the case is then
  // skipped, not failed.
  if (!server) {
    GTEST_SKIP() << "this engine's test server was not promised through the environment";
  }
  const Engine engine = server->engine();
  // Setup runs on the test's own connection before the worker opens its own, so the catalog the
  // worker reads already holds t.
  for (const PerEngine& statement : edit_case.setup) {
    server->run(statement(engine));
  }

  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile& profile = server->profile();
  worker.send(OpenConnection{profile});
  const ConnectionOpened opened = await<ConnectionOpened>(worker);
  // Table t is looked up in the first schema the catalog lists, and the edits target that same
  // schema.
  ASSERT_FALSE(opened.catalog.schemas.empty());
  const CatalogSchema& schema = opened.catalog.schemas.front();
  const CatalogRelation* relation = find_relation(opened.catalog, schema.name, "t");
  ASSERT_NE(relation, nullptr);
  // Generated columns joined in catalog order with ",", for example "doubled,tripled", to compare
  // with the case's list.
  std::string generated;
  for (const CatalogColumn& column : relation->columns) {
    if (column.generated) {
      generated += (generated.empty() ? "" : ",") + column.name;
    }
  }
  EXPECT_EQ(generated, edit_case.generated_columns(engine));

  auto identity = row_identity(*relation, engine);
  const std::string refusal = edit_case.identity_refusal(engine);
  // A refusal ends the case here: nothing is read or applied, so expected_rows is not checked for
  // that engine.
  if (!refusal.empty()) {
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error(), refusal);
    return;
  }
  ASSERT_TRUE(identity.has_value()) << identity.error();

  // The column lists are filled below; identity decides whether a rowid column leads them.
  EditTarget target{engine, schema.name, "t", {}, {}, *identity};
  std::string select = "SELECT ";
  // When SQLite identifies rows by rowid, rowid is selected first and added as a leading INTEGER
  // column; first_column then moves each case's column index up by one, so cases index only the
  // table's own columns.
  if (identity->sqlite_rowid) {
    target.columns.emplace_back(kSqliteRowIdColumn);
    target.column_types.emplace_back("INTEGER");
    select += "rowid, ";
  }
  for (const CatalogColumn& column : relation->columns) {
    target.columns.push_back(column.name);
    target.column_types.push_back(column.type_name);
  }
  const std::size_t first_column = identity->sqlite_rowid ? 1 : 0;
  // ORDER BY 1, 2 fixes the row order the cases index by; with rowid first that is rowid order.
  worker.send(ExecuteSql{select + "* FROM t ORDER BY 1, 2", profile.id, 1});
  SqlFinished read = await<SqlFinished>(worker);
  ASSERT_TRUE(read.outcome.has_value()) << read.outcome.error();

  // Sized to every target column, the rowid column included.
  PendingChanges changes(target.columns.size());
  ReadRows rows{read.outcome->rows, {}, {}, &changes};
  // Each cell edit must be accepted with EditRefusal::None; at() throws std::out_of_range for a
  // row index past the rows read.
  rows.set = [&](std::size_t row, std::size_t column, CellValue value) {
    ASSERT_EQ(changes.set_cell(row, rows.rows.at(row), column + first_column, std::move(value)),
              EditRefusal::None);
  };
  rows.remove = [&](std::size_t row) { changes.mark_deleted(row, rows.rows.at(row)); };
  edit_case.edit(rows, engine);

  // These statements run after the changes were recorded, so the built statements still carry the
  // values as read while the table no longer holds them.
  for (const PerEngine& statement : edit_case.meanwhile) {
    server->run(statement(engine));
  }
  // User statements run on the worker's connection, so a BEGIN there leaves a transaction open on
  // it before the edits are applied.
  for (const std::string& statement : edit_case.user_statements) {
    worker.send(ExecuteSql{statement, profile.id, 2});
    SqlFinished finished = await<SqlFinished>(worker);
    ASSERT_TRUE(finished.outcome.has_value()) << finished.outcome.error();
  }

  // A failure to build the statements fails the case before anything is sent.
  auto statements = edit_statements(target, changes);
  ASSERT_TRUE(statements.has_value()) << statements.error();
  for (const EditStatement& statement : *statements) {
    // Finding kHostile in a statement's SQL text would mean a value was written into the SQL
    // instead of sent apart from it.
    EXPECT_EQ(statement.sql.find(kHostile), std::string::npos) << "a value in the SQL text";
  }
  // Request id 7 is checked on the reply to tie it to this request.
  worker.send(ApplyTableEdits{*statements, profile.id, 7});
  const TableEditsApplied applied = await<TableEditsApplied>(worker);
  EXPECT_EQ(applied.request_id, 7u);
  if (edit_case.failure_contains.empty()) {
    ASSERT_TRUE(applied.outcome.has_value()) << applied.outcome.error().message;
    // On success the outcome is the count of statements applied, which must be all of them.
    EXPECT_EQ(*applied.outcome, statements->size());
  } else {
    ASSERT_FALSE(applied.outcome.has_value());
    // On failure the error names the failing statement's index and a message holding the expected
    // text.
    EXPECT_EQ(applied.outcome.error().statement, edit_case.failing_statement);
    EXPECT_NE(applied.outcome.error().message.find(edit_case.failure_contains), std::string::npos)
        << applied.outcome.error().message;
  }

  std::vector<std::string> expected;
  for (const PerEngine& row : edit_case.expected_rows) {
    expected.push_back(row(engine));
  }
  // Read back on the test's own connection, outside any transaction the worker holds, so a
  // rolled-back or uncommitted change does not show.
  EXPECT_EQ(server->run(edit_case.check_sql(engine)), expected);
}

// Each case becomes one test named after its name field, under the instance prefix Engine.
INSTANTIATE_TEST_SUITE_P(Engine, TableEditCases, ::testing::ValuesIn(edit_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace db_client::testing
