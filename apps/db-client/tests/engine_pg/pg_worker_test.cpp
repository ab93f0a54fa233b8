// The PostgreSQL engine driven through the worker thread, as the workspace drives it: open,
// table page of a name with a quote, cancel of a running statement, catalog after a change,
// and row counts that never hold a statement up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pg_test_server.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::first_reply;
using testing::poll_until;
using testing::run_or_fail;
using testing::ScratchDatabase;

// Waits until some session of the database waits for a table lock.
void wait_for_blocked_count(PgConnection& observer) {
  // Polls up to 3000 times at 10 ms intervals, roughly 30 seconds, for any ungranted lock request
  // in this database. It returns on the first row found.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    const QueryResult waiting = run_or_fail(
        observer,
        "SELECT 1 FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_database d ON d.oid = l.database "
        "WHERE d.datname = current_database() AND NOT l.granted");
    if (!waiting.rows.empty()) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The failure is non-fatal: the caller goes on, and its later checks then show what went wrong.
  ADD_FAILURE() << "no count ever waited for the locked tables";
}

// True when any reply is a CatalogLoaded at the RowCounts stage. It is used to show the counts had
// not arrived yet.
bool has_row_counts(const std::vector<WorkerReply>& replies) {
  return std::ranges::any_of(replies, [](const WorkerReply& reply) {
    const auto* loaded = std::get_if<CatalogLoaded>(&reply);
    return loaded != nullptr && loaded->stage == CatalogStage::RowCounts;
  });
}

// When the relation is missing, a failure is recorded and a static default relation is returned.
// The caller's row_count check then reads that default instead of dereferencing null.
const CatalogRelation& relation_named(const Catalog& catalog, const std::string& name) {
  static const CatalogRelation missing;
  const CatalogRelation* found = find_relation(catalog, "public", name);
  EXPECT_NE(found, nullptr) << name;
  return found != nullptr ? *found : missing;
}

// The holder's open transaction locks ten tables so that the counting blocks. The test then checks
// that a statement is still answered, that a structure change while counts are owed announces no
// second count, and that reopening turns the owed counts into a failure reply.
TEST(PgWorkerTest, RowCountsNeverHoldAStatementUp) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  DBC_OPEN_PG(holder, profile);
  run_or_fail(holder, "CREATE TABLE free (id int)");
  run_or_fail(holder, "INSERT INTO free VALUES (1), (2)");
  std::string locked_list;
  for (int table = 0; table < 10; ++table) {
    const std::string name = "locked_" + std::to_string(table);
    run_or_fail(holder, "CREATE TABLE " + name + " (id int)");
    locked_list += (table == 0 ? "" : ", ") + name;
  }
  // Each count waits for its locked table until its time limit: ten of them hold the
  // counting connection for about five seconds.
  const std::string lock_all = "LOCK TABLE " + locked_list + " IN ACCESS EXCLUSIVE MODE";
  // LOCK TABLE holds only inside a transaction block, so BEGIN comes first. The COMMIT calls below
  // are what release the blocked counts.
  run_or_fail(holder, "BEGIN");
  run_or_fail(holder, lock_all);

  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(OpenConnection{profile});
  std::vector<WorkerReply> seen;
  ASSERT_TRUE(poll_until<ConnectionOpened>(worker, seen));
  EXPECT_TRUE(std::get<ConnectionOpened>(seen.at(0)).row_counts_follow);
  // Ensures the statement is sent only once the counting is really stuck on a lock.
  wait_for_blocked_count(holder);

  worker.send(ExecuteSql{"SELECT 1", profile.id, 1});
  ASSERT_TRUE(poll_until<SqlFinished>(worker, seen));
  // Seen still holds every reply since the open. No RowCounts among them means the statement
  // finished while the counts were still blocked.
  EXPECT_FALSE(has_row_counts(seen)) << "the statement waited for the counting";

  // A newer structure while the counts are owed announces none: the owed reply counts it.
  worker.send(ExecuteSql{"CREATE TABLE added (id int)", profile.id, 2});
  // Cleared so that back() is the structure reply the poll stopped on.
  seen.clear();
  ASSERT_TRUE(poll_until<CatalogLoaded>(worker, seen));
  const auto& newer = std::get<CatalogLoaded>(seen.back());
  EXPECT_EQ(newer.stage, CatalogStage::Structure);
  EXPECT_FALSE(newer.row_counts_follow);
  run_or_fail(holder, "COMMIT");
  // Releasing the locks lets the owed counts finish. Exactly one reply arrives, and it carries the
  // newer catalog's id: "added" has 0 rows and "free" has 2.
  std::vector<WorkerReply> counted = worker.blocking_drain();
  ASSERT_EQ(counted.size(), 1u);
  const auto& counts = std::get<CatalogLoaded>(counted[0]);
  EXPECT_EQ(counts.stage, CatalogStage::RowCounts);
  EXPECT_EQ(counts.catalog_id, newer.catalog_id);
  ASSERT_TRUE(counts.catalog) << counts.catalog.error();
  EXPECT_EQ(relation_named(*counts.catalog, "added").row_count, 0u);
  EXPECT_EQ(relation_named(*counts.catalog, "free").row_count, 2u);

  // Opening a connection while the old one's counts are owed answers them as a failure.
  run_or_fail(holder, "BEGIN");
  run_or_fail(holder, lock_all);
  worker.send(ExecuteSql{"CREATE TABLE added_later (id int)", profile.id, 3});
  seen.clear();
  ASSERT_TRUE(poll_until<CatalogLoaded>(worker, seen));
  // Kept to match against the failure reply that the reopen produces.
  const std::uint64_t owed_id = std::get<CatalogLoaded>(seen.back()).catalog_id;
  wait_for_blocked_count(holder);
  worker.send(OpenConnection{profile});
  seen.clear();
  ASSERT_TRUE(poll_until<ConnectionOpened>(worker, seen));
  // Committed only after ConnectionOpened arrived, so the abandoned counts could not have finished
  // normally. The new connection's counts are drained afterwards.
  run_or_fail(holder, "COMMIT");
  ASSERT_EQ(seen.size(), 2u);
  const auto& abandoned = std::get<CatalogLoaded>(seen[0]);
  EXPECT_EQ(abandoned.stage, CatalogStage::RowCounts);
  EXPECT_EQ(abandoned.catalog_id, owed_id);
  EXPECT_FALSE(abandoned.catalog.has_value());
  EXPECT_TRUE(std::get<ConnectionOpened>(seen[1]).row_counts_follow);
  EXPECT_TRUE(has_row_counts(worker.blocking_drain()));
}

// With CONNECTION LIMIT 2 used up by the owner and the worker's live connection, the counts must
// run on the live connection. Rest should then hold one CatalogLoaded with the real count of 2.
TEST(PgWorkerTest, CountsOnTheLiveConnectionWhenASecondOneIsRefused) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  DBC_OPEN_PG(owner, profile);
  run_or_fail(owner, "CREATE TABLE counted (id int)");
  run_or_fail(owner, "INSERT INTO counted VALUES (1), (2)");
  // The owner's connection and the worker's live one: no room for a counting connection.
  run_or_fail(owner, "ALTER DATABASE \"" + profile.database + "\" CONNECTION LIMIT 2");

  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(OpenConnection{profile});
  std::vector<WorkerReply> rest;
  const auto opened = first_reply<ConnectionOpened>(worker, 1, &rest);
  EXPECT_TRUE(opened.row_counts_follow);
  ASSERT_EQ(rest.size(), 1u);
  const auto& counts = std::get<CatalogLoaded>(rest[0]);
  ASSERT_TRUE(counts.catalog) << counts.catalog.error();
  EXPECT_EQ(relation_named(*counts.catalog, "counted").row_count, 2u);
}

TEST(PgWorkerTest, RunsPagesAndCancelsOnTheWorker) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  {
    DBC_OPEN_PG(owner, scratch.profile());
    // The doubled quote makes the server-side name we"ird. The catalog and the page fetch must
    // quote it back correctly.
    run_or_fail(owner, "CREATE TABLE \"we\"\"ird\" (id int)");
    run_or_fail(owner, "INSERT INTO \"we\"\"ird\" SELECT generate_series(1, 150)");
  }
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile profile = scratch.profile();
  worker.send(OpenConnection{profile});
  const auto opened = first_reply<ConnectionOpened>(worker, 1);
  ASSERT_EQ(opened.catalog.schemas.size(), 1u);
  EXPECT_EQ(opened.catalog.schemas[0].tables.at(0).name, "we\"ird");

  // Both numbers are 100. Over 150 rows this leaves the last 50, starting at id 101.
  worker.send(FetchTablePage{{"public", "we\"ird"}, profile.id, 100, 100});
  const auto page = first_reply<TablePageLoaded>(worker);
  ASSERT_TRUE(page.outcome.has_value()) << page.outcome.error();
  ASSERT_EQ(page.outcome->rows.size(), 50u);
  EXPECT_EQ(page.outcome->rows[0][0], CellValue(std::int64_t{101}));

  DBC_OPEN_PG(observer, profile);
  worker.send(ExecuteSql{"SELECT pg_sleep(30)", profile.id, 1});
  bool active = false;
  // Waits up to about 30 seconds for the sleep to be active on the server, since a cancel sent
  // before it runs would prove nothing.
  for (int attempt = 0; attempt < 3000 && !active; ++attempt) {
    const QueryResult sleeping = run_or_fail(
        observer,
        "SELECT 1 FROM pg_stat_activity WHERE datname = current_database() AND state = 'active' "
        "AND query = 'SELECT pg_sleep(30)'");
    active = sleeping.rows.size() == 1;
    if (!active) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(active) << "the statement never became active on the server";
  // The cancel succeeds while query 1 runs. Once its reply is in, a second cancel finds nothing to
  // stop and returns false.
  EXPECT_TRUE(worker.cancel(profile.id, 1));
  const auto cancelled = first_reply<SqlFinished>(worker);
  ASSERT_FALSE(cancelled.outcome.has_value());
  EXPECT_EQ(cancelled.outcome.error(), "canceling statement due to user request");
  EXPECT_FALSE(worker.cancel(profile.id, 1));

  // The connection stays usable after the cancel. A plain SELECT leaves the structure alone, so no
  // catalog follows.
  worker.send(ExecuteSql{"SELECT 1", profile.id, 2});
  const auto next = first_reply<SqlFinished>(worker);
  ASSERT_TRUE(next.outcome.has_value()) << next.outcome.error();
  EXPECT_EQ(next.outcome->rows.at(0).at(0), CellValue(std::int64_t{1}));
  EXPECT_FALSE(next.catalog_follows);

  // The statement's reply first, then the structure, then the counts.
  worker.send(ExecuteSql{"CREATE TABLE added (id int)", profile.id, 3});
  std::vector<WorkerReply> catalog_steps;
  const auto changed = first_reply<SqlFinished>(worker, 2, &catalog_steps);
  ASSERT_TRUE(changed.outcome.has_value()) << changed.outcome.error();
  EXPECT_TRUE(changed.catalog_follows);
  ASSERT_EQ(catalog_steps.size(), 2u);
  const auto& structure = std::get<CatalogLoaded>(catalog_steps[0]);
  const auto& counts = std::get<CatalogLoaded>(catalog_steps[1]);
  EXPECT_EQ(structure.stage, CatalogStage::Structure);
  EXPECT_EQ(counts.stage, CatalogStage::RowCounts);
  ASSERT_TRUE(structure.catalog && counts.catalog);
  EXPECT_NE(find_relation(*structure.catalog, "public", "added"), nullptr);
  const CatalogRelation* added = find_relation(*counts.catalog, "public", "added");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->row_count, 0u);
  EXPECT_FALSE(added->row_count_estimated);
}

// Closing the workspace while a statement runs: the handle's destruction cancels it on the
// server instead of waiting for it, so its changes are never committed.
TEST(PgWorkerTest, DroppingTheHandleCancelsTheRunningStatement) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  DBC_OPEN_PG(observer, profile);
  run_or_fail(observer, "CREATE TABLE marks (v int)");
  // The sleep runs before the insert, so cancelling it leaves the table empty.
  const std::string slow = "INSERT INTO marks SELECT 1 FROM pg_sleep(25)";
  {
    WorkerHandle worker = WorkerHandle::spawn();
    worker.send(OpenConnection{profile});
    ASSERT_TRUE(std::holds_alternative<ConnectionOpened>(worker.blocking_drain().at(0)));
    worker.send(ExecuteSql{slow, profile.id, 1});
    bool active = false;
    // The sleep runs on every attempt, including after the statement is found active.
    for (int attempt = 0; attempt < 3000 && !active; ++attempt) {
      active = !run_or_fail(observer,
                            "SELECT 1 FROM pg_stat_activity WHERE state = 'active' "
                            "AND query = '" +
                                slow + "'")
                    .rows.empty();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A failed assertion leaves the scope early, and the handle is destroyed there as well.
    ASSERT_TRUE(active) << "the statement never became active on the server";
  }
  // The worker has ended: the statement is no longer running, and it wrote nothing.
  EXPECT_TRUE(run_or_fail(observer, "SELECT 1 FROM pg_stat_activity WHERE query = '" + slow +
                                        "' AND state = 'active'")
                  .rows.empty());
  // Zero rows shows the cancelled insert was never committed.
  EXPECT_EQ(run_or_fail(observer, "SELECT count(*) FROM marks").rows.at(0).at(0),
            CellValue(std::int64_t{0}));
}

}  // namespace
}  // namespace db_client
