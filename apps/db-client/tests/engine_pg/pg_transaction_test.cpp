// The user's transaction through the worker: the client's own catalog work never runs inside
// it, so it can neither abort it nor come before a statement that must be the block's first;
// the reply reports the transaction state; a change made inside the block shows once it ends.
// Run with the catalog work on a second connection and, where the server refuses one, on the
// user's connection between transactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pg_test_server.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::reloaded_structure;
using testing::run_on_worker;
using testing::run_or_fail;
using testing::ScratchDatabase;

struct Setup {
  const char* name;
  bool second_connection_refused;
};

class PgTransactionTest : public ::testing::TestWithParam<Setup> {};

TEST_P(PgTransactionTest, CatalogWorkNeverEntersTheUsersTransaction) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  const ConnectionProfile profile = scratch.profile();
  DBC_OPEN_PG(owner, profile);
  run_or_fail(owner, "CREATE TABLE keepme (v int)");
  if (GetParam().second_connection_refused) {
    // The owner's connection and the worker's live one: no room for a second one.
    run_or_fail(owner, "ALTER DATABASE \"" + profile.database + "\" CONNECTION LIMIT 2");
  }
  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(OpenConnection{profile});
  ASSERT_TRUE(std::holds_alternative<ConnectionOpened>(worker.blocking_drain().at(0)));

  const std::string pid =
      std::get<std::string>(run_on_worker(worker, profile.id, 1, "SELECT pg_backend_pid()::text")
                                .outcome->rows.at(0)
                                .at(0));
  struct Step {
    std::string sql;
    TransactionState after;
  };
  // Any catalog statement after the SET LOCAL would time out and abort the block, and one
  // between BEGIN and SET TRANSACTION would make the latter fail.
  const std::vector<Step> steps = {
      {"BEGIN", TransactionState::InTransaction},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", TransactionState::InTransaction},
      {"INSERT INTO keepme VALUES (1)", TransactionState::InTransaction},
      {"CREATE TABLE made_inside (id int)", TransactionState::InTransaction},
      {"SET LOCAL statement_timeout = '1ms'", TransactionState::InTransaction},
      {"SELECT pg_sleep(0.05)", TransactionState::Failed},
      {"ROLLBACK", TransactionState::Idle},
      {"BEGIN", TransactionState::InTransaction},
      {"INSERT INTO keepme VALUES (2)", TransactionState::InTransaction},
      {"CREATE TABLE made_inside (id int)", TransactionState::InTransaction},
      {"SET LOCAL statement_timeout = '1ms'", TransactionState::InTransaction},
  };
  std::uint64_t query_id = 2;
  for (const Step& step : steps) {
    std::vector<WorkerReply> catalog_steps;
    const SqlFinished finished =
        run_on_worker(worker, profile.id, query_id++, step.sql, &catalog_steps);
    EXPECT_EQ(finished.outcome.has_value(), step.after != TransactionState::Failed) << step.sql;
    EXPECT_EQ(finished.transaction, step.after) << step.sql;
    EXPECT_EQ(finished.catalog_follows, step.after == TransactionState::Idle) << step.sql;
    EXPECT_EQ(catalog_steps.empty(), !finished.catalog_follows) << step.sql;
  }

  std::vector<WorkerReply> catalog_steps;
  const SqlFinished committed =
      run_on_worker(worker, profile.id, query_id++, "COMMIT", &catalog_steps);
  ASSERT_TRUE(committed.outcome) << committed.outcome.error();
  EXPECT_EQ(committed.transaction, TransactionState::Idle);
  EXPECT_TRUE(committed.catalog_follows);
  const Catalog* structure = reloaded_structure(catalog_steps);
  ASSERT_NE(structure, nullptr);
  EXPECT_NE(find_relation(*structure, "public", "made_inside"), nullptr)
      << "a table made inside the transaction shows once it is committed";

  const QueryResult kept = run_or_fail(owner, "SELECT string_agg(v::text, ',') FROM keepme");
  EXPECT_EQ(kept.rows.at(0).at(0), CellValue(std::string("2")));
  if (!GetParam().second_connection_refused) {
    // The reload and the counts ran elsewhere: the user's connection ran the user's COMMIT last.
    const QueryResult last =
        run_or_fail(owner, "SELECT query FROM pg_stat_activity WHERE pid = " + pid);
    EXPECT_EQ(last.rows.at(0).at(0), CellValue(std::string("COMMIT")));
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, PgTransactionTest,
                         ::testing::Values(Setup{"SecondConnection", false},
                                           Setup{"OneConnectionOnly", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace db_client
