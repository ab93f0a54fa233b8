// The MySQL engine through the worker: the client's own catalog work runs on a connection of
// its own, so the user's transaction, what the user's session reports (ROW_COUNT()) and its
// current database are left alone; the reply reports the transaction state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_server.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::reloaded_structure;
using testing::run_on_worker;

class MysqlWorkerTest : public testing::MysqlServerTest {};

TEST_F(MysqlWorkerTest, CatalogWorkLeavesTheUsersSessionAlone) {
  const ConnectionProfile profile = fresh_database();
  const std::string other = profile.database + "_other";
  std::optional<MysqlConnection> owner = connect(profile);
  ASSERT_TRUE(owner);
  run_ok(*owner, "CREATE TABLE keepme (v int) ENGINE=InnoDB");
  run_ok(*owner, "DROP DATABASE IF EXISTS `" + other + "`");
  run_ok(*owner, "CREATE DATABASE `" + other + "`");

  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(OpenConnection{profile});
  ASSERT_TRUE(std::holds_alternative<ConnectionOpened>(worker.blocking_drain().at(0)));

  std::vector<WorkerReply> steps;
  SqlFinished inserted = run_on_worker(worker, profile.id, 1, "INSERT INTO keepme VALUES (1), (2)");
  EXPECT_TRUE(inserted.catalog_follows);
  SqlFinished row_count = run_on_worker(worker, profile.id, 2, "SELECT ROW_COUNT()");
  ASSERT_TRUE(row_count.outcome) << row_count.outcome.error();
  EXPECT_EQ(row_count.outcome->rows.at(0).at(0), CellValue(std::int64_t{2}))
      << "a catalog statement ran on the user's connection in between";

  SqlFinished begun = run_on_worker(worker, profile.id, 3, "BEGIN");
  EXPECT_EQ(begun.transaction, TransactionState::InTransaction);
  EXPECT_FALSE(begun.catalog_follows);
  SqlFinished changed = run_on_worker(worker, profile.id, 4, "DELETE FROM keepme", &steps);
  EXPECT_EQ(changed.transaction, TransactionState::InTransaction);
  EXPECT_TRUE(steps.empty());
  SqlFinished rolled_back = run_on_worker(worker, profile.id, 5, "ROLLBACK", &steps);
  EXPECT_EQ(rolled_back.transaction, TransactionState::Idle);
  EXPECT_TRUE(rolled_back.catalog_follows);
  EXPECT_EQ(run_ok(*owner, "SELECT COUNT(*) FROM keepme").rows.at(0).at(0),
            CellValue(std::int64_t{2}));

  // The reload shows the database the user's connection made current.
  run_on_worker(worker, profile.id, 6, "USE `" + other + "`");
  run_on_worker(worker, profile.id, 7, "CREATE TABLE elsewhere (id int)", &steps);
  const Catalog* structure = reloaded_structure(steps);
  ASSERT_NE(structure, nullptr);
  ASSERT_EQ(structure->schemas.size(), 1u);
  EXPECT_EQ(structure->schemas[0].name, other);
  EXPECT_NE(find_relation(*structure, other, "elsewhere"), nullptr);
  run_ok(*owner, "DROP DATABASE `" + other + "`");
}

}  // namespace
}  // namespace db_client
