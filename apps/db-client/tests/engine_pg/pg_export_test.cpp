// A table's rows from PostgreSQL through the worker as the Data tab reads them: pages in the
// server's order, and every row exported, compared with psql's own \copy of the same rows; a
// cancel mid-way; the refusal inside the user's transaction block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_check.h"
#include "table_window_check.h"
#include "pg_test_server.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::csv_records;
using testing::export_on_worker;
using testing::export_request;
using testing::run_or_fail;
using testing::ScratchDatabase;
using testing::ScratchDirectory;

// psql's CSV of `copy_source` (a table name or a parenthesized query without single quotes).
std::string psql_copy(const ConnectionProfile& profile, const std::string& copy_source) {
  return testing::command_output("PGPASSWORD='" + profile.password + "' psql -X -q -h " +
                                 profile.host + " -p " + std::to_string(profile.port) + " -U " +
                                 profile.user + " -d " + profile.database + " -c '\\copy " +
                                 copy_source + " to stdout with (format csv, header)'");
}

TEST(PgExportTest, EveryRowMatchesPsqlCopyAndACancelLeavesNoFile) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  {
    DBC_OPEN_PG(setup, profile);
    run_or_fail(setup,
                "CREATE TABLE \"we\"\"ird\" (id int PRIMARY KEY, \"na\"\"me\" text, "
                "amount numeric, score float8, big bigint, flag boolean, raw bytea)");
    run_or_fail(setup,
                "INSERT INTO \"we\"\"ird\" VALUES "
                "(1, 'plain', 1.50, 0.1, -5, true, '\\x00ff'), "
                "(2, '', NULL, -2.5, 9223372036854775807, false, ''), "
                "(3, NULL, -0.001, 1e-7, 0, NULL, NULL), "
                "(4, 'comma, \"quote\"' || E'\\nline\\r\\n', 12345678901234567890.12, 'NaN', NULL, "
                "true, '\\x22'), "
                "(5, '\xC3\x86r\xC3\xB8 \xE6\x97\xA5\xE6\x9C\xAC', 0, 'Infinity', 1, false, NULL)");
    // Enough rows for several blocks of the file.
    run_or_fail(setup,
                "INSERT INTO \"we\"\"ird\" SELECT g, 'row ' || g, g * 1.1, g / 3.0, -g, g % 2 = 0, "
                "NULL FROM generate_series(6, 40000) g");
  }

  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  ScratchDirectory directory;

  const std::string ordered = "SELECT * FROM \"we\"\"ird\" ORDER BY id DESC";
  testing::expect_export_matches(
      worker, export_request(ordered, directory.path() / "query.csv", profile.id, 1),
      csv_records(psql_copy(profile, "(" + ordered + ")")), 40000);
  testing::expect_export_matches(
      worker,
      testing::table_export_request("public", "we\"ird", directory.path() / "table.csv", profile.id,
                                    2),
      csv_records(psql_copy(profile, "\"we\"\"ird\"")), 40000);

  ScratchDirectory cancelled;
  testing::expect_cancel_leaves_no_file(
      worker, profile.id,
      "SELECT a.g, b.g FROM generate_series(1, 10000) a(g), generate_series(1, 10000) b(g)",
      cancelled);
}

// Inside the user's transaction block a failed or cancelled statement would abort the block:
// the worker refuses to run the statement again and leaves the block as it was.
TEST(PgExportTest, RefusedInsideTheUsersTransactionBlock) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  ScratchDirectory directory;

  ASSERT_TRUE(testing::run_on_worker(worker, profile.id, 1, "BEGIN").outcome.has_value());
  ASSERT_TRUE(testing::run_on_worker(worker, profile.id, 2, "CREATE TEMP TABLE t (x int)")
                  .outcome.has_value());
  const RowsExported refused = export_on_worker(
      worker, export_request("SELECT * FROM t", directory.path() / "t.csv", profile.id, 3));
  EXPECT_EQ(refused.end, ExportEnd::RefusedInTransaction);
  EXPECT_TRUE(directory.names().empty());
  const SqlFinished still_open = testing::run_on_worker(worker, profile.id, 4, "SELECT 1 FROM t");
  ASSERT_TRUE(still_open.outcome.has_value()) << still_open.outcome.error();
  EXPECT_EQ(still_open.transaction, TransactionState::InTransaction);
}

TEST(PgTablePagesTest, OrderedOnTheServerByAQuotedColumnAcrossAPageBoundary) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  {
    DBC_OPEN_PG(setup, profile);
    run_or_fail(setup, "CREATE TABLE \"pa\"\"ges\" (id int, \"na\"\"me\" text)");
    run_or_fail(setup,
                "INSERT INTO \"pa\"\"ges\" SELECT 251 - g, 'name ' || lpad(g::text, 3, '0') "
                "FROM generate_series(1, 250) g");
  }
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  testing::expect_ordered_pages(worker, profile.id, "public", "pa\"ges", "na\"me", true);
}

TEST(PgTablePagesTest, AWindowOfPagesWithFilterAndOrderThroughTheSession) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  {
    DBC_OPEN_PG(setup, profile);
    run_or_fail(setup,
                "CREATE TABLE \"pa\"\"ges\" (id int PRIMARY KEY, \"na\"\"me\" text, rating int)");
    // Inserted out of key order, so only the statement's order can put them in it.
    run_or_fail(setup,
                "INSERT INTO \"pa\"\"ges\" SELECT g, 'name ' || lpad(g::text, 3, '0'), g % 5 "
                "FROM generate_series(250, 1, -1) g");
  }
  DbSession session;
  testing::connect_session(session, profile);
  testing::expect_table_window(session, Engine::Postgres, "public", "pa\"ges", "na\"me");
}

}  // namespace
}  // namespace db_client
