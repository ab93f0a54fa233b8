// Cancelling a running statement with KILL QUERY from a second connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "engine_mysql/detail/client.h"
#include "test_server.h"

namespace db_client {
namespace {

using testing::MysqlServerTest;

class MysqlCancelTest : public MysqlServerTest {
 protected:
  // Polls the server until `predicate_sql` returns a row; false after about 20 seconds.
  bool wait_for_row(MysqlConnection& observer, const std::string& predicate_sql) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      auto result = observer.run(predicate_sql);
      if (result && !result->rows.empty()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(MysqlCancelTest, KillQueryInterruptsASleepAndTheConnectionStaysUsable) {
  auto connection = connect(server_);
  auto observer = connect(server_);
  ASSERT_TRUE(connection && observer);
  MysqlCancelHandle handle = connection->cancel_handle();

  auto running =
      std::async(std::launch::async, [&connection] { return connection->run("SELECT SLEEP(30)"); });
  ASSERT_TRUE(wait_for_row(*observer, "SELECT 1 FROM information_schema.processlist WHERE id = " +
                                          std::to_string(handle.connection_id) +
                                          " AND info = 'SELECT SLEEP(30)'"));
  handle.fire();

  auto result = running.get();
  ASSERT_FALSE(result) << "the sleep ran to its end";
  EXPECT_EQ(result.error(), "Query execution was interrupted");
  QueryResult after = run_ok(*connection, "SELECT 1");
  EXPECT_EQ(after.rows, (std::vector<ResultRow>{{std::int64_t{1}}}));
}

TEST_F(MysqlCancelTest, KillArrivingBetweenStatementsSparesTheNextOne) {
  // A stopped streamed result sends its KILL after the 1001st row, when the statement may
  // already have ended; the server must drop such a KILL instead of applying it to the next
  // statement. kill_query returns once the server has accepted the KILL.
  auto connection = connect(server_);
  ASSERT_TRUE(connection);
  MysqlCancelHandle handle = connection->cancel_handle();
  ASSERT_TRUE(mysql_detail::kill_query(handle.options, handle.connection_id));
  QueryResult after = run_ok(*connection, "SELECT SLEEP(0.2), 7");
  EXPECT_EQ(after.rows, (std::vector<ResultRow>{{std::int64_t{0}, std::int64_t{7}}}));
}

}  // namespace
}  // namespace db_client
