// The PostgreSQL engine driven through the worker thread, as the workspace drives it: open,
// table page of a name with a quote, cancel of a running statement, catalog after a change.
#include <gtest/gtest.h>

#include <iterator>
#include <thread>

#include "pg_test_server.h"
#include "worker/worker_handle.h"

namespace db_client {
namespace {

using testing::run_or_fail;
using testing::ScratchDatabase;

// Every reply of what was sent: `Reply` first, then `follow_ups` more (catalog steps).
template <typename Reply>
Reply first_reply(WorkerHandle& worker, std::size_t follow_ups = 0,
                  std::vector<WorkerReply>* rest = nullptr) {
  auto replies = worker.blocking_drain();
  EXPECT_EQ(replies.size(), 1u + follow_ups);
  if (replies.empty() || !std::holds_alternative<Reply>(replies[0])) {
    ADD_FAILURE() << "unexpected reply";
    return Reply{};
  }
  if (rest != nullptr) {
    rest->assign(std::make_move_iterator(replies.begin() + 1),
                 std::make_move_iterator(replies.end()));
  }
  return std::get<Reply>(std::move(replies[0]));
}

TEST(PgWorkerTest, RunsPagesAndCancelsOnTheWorker) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  {
    DBC_OPEN_PG(owner, scratch.profile());
    run_or_fail(owner, "CREATE TABLE \"we\"\"ird\" (id int)");
    run_or_fail(owner, "INSERT INTO \"we\"\"ird\" SELECT generate_series(1, 150)");
  }
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile profile = scratch.profile();
  worker.send(OpenConnection{profile});
  const auto opened = first_reply<ConnectionOpened>(worker, 1);
  ASSERT_EQ(opened.catalog.schemas.size(), 1u);
  EXPECT_EQ(opened.catalog.schemas[0].tables.at(0).name, "we\"ird");

  worker.send(FetchTablePage{"public", "we\"ird", profile.id, 100, 100});
  const auto page = first_reply<TablePageLoaded>(worker);
  ASSERT_TRUE(page.outcome.has_value()) << page.outcome.error();
  ASSERT_EQ(page.outcome->rows.size(), 50u);
  EXPECT_EQ(page.outcome->rows[0][0], CellValue(std::int64_t{101}));

  DBC_OPEN_PG(observer, profile);
  worker.send(ExecuteSql{"SELECT pg_sleep(30)", profile.id, 1});
  bool active = false;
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
  EXPECT_TRUE(worker.cancel(profile.id, 1));
  const auto cancelled = first_reply<SqlFinished>(worker);
  ASSERT_FALSE(cancelled.outcome.has_value());
  EXPECT_EQ(cancelled.outcome.error(), "canceling statement due to user request");
  EXPECT_FALSE(worker.cancel(profile.id, 1));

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

}  // namespace
}  // namespace db_client
