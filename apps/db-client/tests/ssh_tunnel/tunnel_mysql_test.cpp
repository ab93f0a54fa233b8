// MySQL through an SSH tunnel to a real sshd in front of the MariaDB test server: the user's
// connection, the one that counts rows and the one that sends KILL QUERY all pass the tunnel.
#include <gtest/gtest.h>

#include "test_server.h"
#include "test_sshd.h"
#include "tunnel_checks.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::cancel_once_running;
using testing::first_reply;
using testing::run_on_worker;
using testing::through_ssh;

// The fixture supplies fresh_database, connect and run_ok used below.
class SshTunnelMysqlTest : public testing::MysqlServerTest {};

TEST_F(SshTunnelMysqlTest, StatementCatalogCountsAndKillQueryGoThroughTheTunnel) {
  DBC_START_TEST_SSHD(sshd);
  const ConnectionProfile direct = fresh_database();
  // The observer connects directly rather than through the tunnel, so it can fill the table and
  // watch the process list while the worker's connection is busy.
  std::optional<MysqlConnection> observer = connect(direct);
  ASSERT_TRUE(observer);
  run_ok(*observer, "CREATE TABLE tunnelled (id int)");
  run_ok(*observer, "INSERT INTO tunnelled VALUES (1), (2), (3)");

  const ConnectionProfile profile = through_ssh(direct, sshd.key_file_settings());
  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(OpenConnection{profile});
  std::vector<WorkerReply> counts;
  // The CatalogLoaded reply gathered into counts comes from the row-counting connection, which
  // must also cross the tunnel; a count of 3 shows that it did.
  const auto opened = first_reply<ConnectionOpened>(worker, 1, &counts);
  ASSERT_EQ(opened.catalog.schemas.size(), 1u);
  EXPECT_EQ(opened.catalog.schemas[0].name, direct.database);
  ASSERT_EQ(counts.size(), 1u);
  const auto& loaded = std::get<CatalogLoaded>(counts[0]);
  ASSERT_TRUE(loaded.catalog.has_value()) << loaded.catalog.error();
  EXPECT_EQ(loaded.catalog->schemas.at(0).tables.at(0).row_count, 3u);

  const SqlFinished selected =
      run_on_worker(worker, profile.id, 1, "SELECT @@port, COUNT(*) FROM tunnelled");
  ASSERT_TRUE(selected.outcome.has_value()) << selected.outcome.error();
  // @@port is the database server's own port, so it equals direct.port even though the worker
  // connected through the tunnel.
  EXPECT_EQ(selected.outcome->rows.at(0).at(0), CellValue(std::int64_t{direct.port}));
  EXPECT_EQ(selected.outcome->rows.at(0).at(1), CellValue(std::int64_t{3}));

  worker.send(ExecuteSql{"SELECT SLEEP(60)", profile.id, 2});
  // Polling the process list delays KILL QUERY until the sleep really runs; that kill connection
  // has to pass the tunnel too.
  const SqlFinished cancelled = cancel_once_running(worker, profile.id, 2, [&] {
    return run_ok(*observer,
                  "SELECT 1 FROM information_schema.processlist WHERE info = 'SELECT SLEEP(60)'")
               .rows.size() == 1;
  });
  ASSERT_FALSE(cancelled.outcome.has_value());
  EXPECT_EQ(cancelled.outcome.error(), "Query execution was interrupted");
  // Only the statement was interrupted, so the same session still answers.
  EXPECT_TRUE(run_on_worker(worker, profile.id, 3, "SELECT 1").outcome.has_value());
}

}  // namespace
}  // namespace db_client
