// MySQL over a network that fails, through a proxy that freezes or closes: a connect that
// hangs is abandoned on request, a lost connection is told as one and a reconnect works, and
// the socket carries keepalives within the profile's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/connection_texts.h"
#include "socket_keepalive.h"
#include "tcp_proxy.h"
#include "test_server.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::expect_connection_lost;
using testing::first_reply;
using testing::open_on_worker;
using testing::run_on_worker;
using testing::TcpProxy;

class MysqlNetworkTest : public testing::MysqlServerTest {
 protected:
  ConnectionProfile through(const TcpProxy& proxy) const {
    ConnectionProfile profile = server_;
    profile.host = "127.0.0.1";
    profile.port = proxy.port();
    return profile;
  }
};

TEST_F(MysqlNetworkTest, AFrozenConnectIsAbandonedAndALostConnectionIsTold) {
  TcpProxy proxy(server_.port);
  const ConnectionProfile profile = through(proxy);
  WorkerHandle worker = WorkerHandle::spawn();
  proxy.freeze();
  worker.send(OpenConnection{profile});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connect waits by now
  EXPECT_TRUE(worker.cancel_current());
  EXPECT_EQ(first_reply<ConnectionFailed>(worker).error, kConnectCancelledText);

  proxy.thaw();
  open_on_worker(worker, profile);
  proxy.close_connections();
  expect_connection_lost(worker, profile.id, 1);

  open_on_worker(worker, profile);
  EXPECT_TRUE(run_on_worker(worker, profile.id, 2, "SELECT 1").outcome.has_value());
}

TEST_F(MysqlNetworkTest, TheSocketCarriesKeepalivesWithinTheBound) {
  ConnectionProfile profile = server_;
  profile.dead_peer_seconds = 6;
  std::optional<MysqlConnection> connection = connect(profile);
  ASSERT_TRUE(connection);
  // Idle for a third of the bound, then four probes over the rest.
  EXPECT_EQ(testing::socket_keepalive(connection->socket_descriptor()),
            (KeepaliveTimes{2, 1, 4, 6000}));
}

}  // namespace
}  // namespace db_client
