// PostgreSQL over a network that fails, through a proxy that freezes or closes: a connect
// that hangs is abandoned on request, a lost connection is told as one and a reconnect works,
// the worker ends even when its statement's server no longer answers, and the socket carries
// keepalives within the profile's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/connection_texts.h"
#include "pg_test_server.h"
#include "socket_keepalive.h"
#include "tcp_proxy.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::expect_connection_lost;
using testing::first_reply;
using testing::open_on_worker;
using testing::run_on_worker;
using testing::TcpProxy;

ConnectionProfile through(const TcpProxy& proxy, ConnectionProfile profile) {
  profile.host = "127.0.0.1";
  profile.port = proxy.port();
  return profile;
}

TEST(PgNetworkTest, AFrozenConnectIsAbandonedAndTheNextOneWorks) {
  DBC_REQUIRE_PG_SERVER(server);
  TcpProxy proxy(server.port);
  const ConnectionProfile profile = through(proxy, server);
  WorkerHandle worker = WorkerHandle::spawn();
  proxy.freeze();
  worker.send(OpenConnection{profile});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connect waits by now
  EXPECT_TRUE(worker.cancel_current());
  const auto failed = first_reply<ConnectionFailed>(worker);
  EXPECT_EQ(failed.error, kConnectCancelledText);

  proxy.thaw();
  open_on_worker(worker, profile);
}

TEST(PgNetworkTest, ALostConnectionIsToldAndAReconnectWorks) {
  DBC_REQUIRE_PG_SERVER(server);
  TcpProxy proxy(server.port);
  const ConnectionProfile profile = through(proxy, server);
  WorkerHandle worker = WorkerHandle::spawn();
  open_on_worker(worker, profile);

  proxy.close_connections();
  expect_connection_lost(worker, profile.id, 1);
  const SqlFinished after = run_on_worker(worker, profile.id, 2, "SELECT 1");
  ASSERT_FALSE(after.outcome.has_value());
  EXPECT_EQ(after.outcome.error(), "No live connection");

  open_on_worker(worker, profile);
  EXPECT_TRUE(run_on_worker(worker, profile.id, 3, "SELECT 1").outcome.has_value());
}

TEST(PgNetworkTest, TheWorkerEndsWhenItsServerNoLongerAnswers) {
  DBC_REQUIRE_PG_SERVER(server);
  TcpProxy proxy(server.port);
  const ConnectionProfile profile = through(proxy, server);
  {
    WorkerHandle worker = WorkerHandle::spawn();
    open_on_worker(worker, profile);
    worker.send(ExecuteSql{"SELECT pg_sleep(60)", profile.id, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Neither the statement's end nor the cancel request can pass any more.
    proxy.freeze();
  }  // joins the worker: its socket is shut down once the cancel has had its chance
  SUCCEED();
}

TEST(PgNetworkTest, TheSocketCarriesKeepalivesWithinTheBound) {
  DBC_REQUIRE_PG_SERVER(server);
  ConnectionProfile profile = server;
  profile.dead_peer_seconds = 6;
  DBC_OPEN_PG(connection, profile);
  // Idle for a third of the bound, then four probes over the rest.
  EXPECT_EQ(testing::socket_keepalive(connection.socket_descriptor()),
            (KeepaliveTimes{2, 1, 4, 6000}));
}

}  // namespace
}  // namespace db_client
