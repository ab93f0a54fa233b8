// Ordered pages of a table, and exporting every row from SQLite through the worker, compared with
// the sqlite3 shell's own CSV of the same rows; a cancel mid-way; and inside the user's
// transaction, where a read that is stopped changes nothing, the export runs and the transaction
// stays open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_check.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::export_request;
using testing::run_on_worker;
using testing::ScratchDirectory;

void run_ok(WorkerHandle& worker, const ProfileId& id, std::uint64_t query_id, std::string sql) {
  const SqlFinished finished = run_on_worker(worker, id, query_id, std::move(sql));
  ASSERT_TRUE(finished.outcome.has_value()) << finished.outcome.error();
}

TEST(SqliteExportTest, EveryRowMatchesTheShellsCsvAndACancelLeavesNoFile) {
  ScratchDirectory directory;
  ConnectionProfile profile = new_profile("file", Engine::Sqlite);
  profile.file_path = (directory.path() / "data.db").string();
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  run_ok(worker, profile.id, 1,
         "CREATE TABLE \"we\"\"ird\" (id INTEGER PRIMARY KEY, \"na\"\"me\" TEXT, amount NUMERIC, "
         "score REAL, raw BLOB)");
  run_ok(worker, profile.id, 2,
         "INSERT INTO \"we\"\"ird\" VALUES "
         "(1, 'plain', 1.5, 0.1, x'41'), (2, '', NULL, -2.5, x''), (3, NULL, -0.001, 1e-7, NULL), "
         "(4, 'comma, \"quote\"' || char(10) || 'line', 1e300, 9223372036854775807, NULL), "
         "(5, '\xC3\x86r\xC3\xB8 \xE6\x97\xA5\xE6\x9C\xAC', 0, -0.0, NULL)");
  run_ok(worker, profile.id, 3,
         "INSERT INTO \"we\"\"ird\" WITH RECURSIVE s(g) AS (SELECT 6 UNION ALL SELECT g + 1 FROM s "
         "WHERE g < 40000) SELECT g, 'row ' || g, g * 1.1, g / 3.0, NULL FROM s");
  // Inside the user's transaction: the export runs, and the transaction is left open.
  run_ok(worker, profile.id, 4, "BEGIN");

  const std::string ordered = "SELECT * FROM \"we\"\"ird\" ORDER BY id DESC";
  const auto shell_csv = [&](const std::string& sql) {
    return testing::csv_records(
        testing::command_output("sqlite3 -csv -header '" + profile.file_path + "' '" + sql + "'"));
  };
  testing::expect_export_matches(
      worker, export_request(ordered, directory.path() / "query.csv", profile.id, 5),
      shell_csv(ordered), 40000);
  testing::expect_export_matches(
      worker,
      testing::table_export_request("main", "we\"ird", directory.path() / "table.csv", profile.id,
                                    6),
      shell_csv("SELECT * FROM \"we\"\"ird\""), 40000);

  ScratchDirectory cancelled;
  testing::expect_cancel_leaves_no_file(
      worker, profile.id,
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, 'text' FROM c",
      cancelled);
  EXPECT_EQ(run_on_worker(worker, profile.id, 8, "SELECT 1").transaction,
            TransactionState::InTransaction);
}

TEST(SqliteTablePagesTest, OrderedByAQuotedColumnAcrossAPageBoundary) {
  ConnectionProfile profile = new_profile("memory", Engine::Sqlite);
  profile.file_path = ":memory:";
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  run_ok(worker, profile.id, 1, "CREATE TABLE \"pa\"\"ges\" (id INTEGER, \"na\"\"me\" TEXT)");
  run_ok(worker, profile.id, 2,
         "INSERT INTO \"pa\"\"ges\" WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 "
         "FROM s WHERE g < 250) SELECT 251 - g, printf('name %03d', g) FROM s");
  // SQLite reads a double-quoted name that names no column as a string: ordering by it fails
  // nowhere, so only the names of the page's columns are ever sent.
  testing::expect_ordered_pages(worker, profile.id, "main", "pa\"ges", "na\"me", false);
}

}  // namespace
}  // namespace db_client
