// Real client processes (sync_client), each on a workspace folder of its own as on separate
// machines, joined through one hub by `--join`, the password coming from PGPASSWORD as libpq
// reads it: what one does, the others show.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>

#include "hub/join_text.h"
#include "hub/pg_statement.h"
#include "hub_test_server.h"
#include "sync/client_process.h"
#include "sync/sync_fixture.h"
#include "tcp_proxy.h"

namespace db_client {
namespace {

using sync_test::ClientProcess;
using sync_test::Fields;
using sync_test::lists;
using sync_test::text_is;
using sync_test::wait_for;

class HubProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("db-client-hub-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A client on machine `machine` (its own workspace folder and installation) joined as
  // `role`, through `proxy` when given.
  ClientProcess join(const std::string& machine, const testing::HubTestServer& hub,
                     const ConnectionProfile& role, const testing::TcpProxy* proxy = nullptr) {
    const HubAddress address{role.user, role.host,
                             proxy != nullptr ? proxy->port() : role.port, role.database,
                             hub.workspace()};
    auto client = ClientProcess::start(root_ / machine / "workspace", root_ / machine / "state",
                                       {"--empty", "--join", join_text(address)},
                                       {{"PGPASSWORD", role.password}});
    if (!client) {
      ADD_FAILURE() << client.error();
      std::abort();
    }
    return std::move(*client);
  }

  std::filesystem::path root_;
};

bool status_says(ClientProcess& client, const std::string& text) {
  return !wait_for(client, {"status"}, [&](const Fields& status) {
            return status.size() == 2 && (status[0].find(text) != std::string::npos ||
                                          status[1].find(text) != std::string::npos);
          }).empty();
}

TEST_F(HubProcessTest, ProfilesQueriesAndTextConvergeAndTypingAtOnceKeepsBoth) {
  DBC_REQUIRE_HUB(hub);
  ClientProcess ana = join("ana", hub, hub.writer(0));
  ClientProcess ben = join("ben", hub, hub.writer(1));
  ClientProcess cleo = join("cleo", hub, hub.writer(1));
  ASSERT_TRUE(status_says(ana, "Shared through"));

  ASSERT_TRUE(ana.ask({"add", "Warehouse", "secret"}));
  const auto saved = ben.ask({"save-query", "Top albums", "select 1"});
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(cleo.ask({"type", "0", "select"}));
  for (ClientProcess* client : {&ana, &ben, &cleo}) {
    EXPECT_FALSE(sync_test::profile_id(*client, "Warehouse").empty());
    wait_for(*client, {"queries"}, [&](const Fields& queries) {
      return lists(queries, (*saved)[0] + "=Top albums");
    });
    text_is(*client, "select");
  }

  // Two type at the two ends at once, neither waiting for the other.
  ana.send({"type", "0", "ana "});
  ben.send({"type", "6", " ben"});
  ASSERT_TRUE(ana.answer() && ben.answer());
  for (ClientProcess* client : {&ana, &ben, &cleo}) {
    text_is(*client, "ana select ben");
  }
  // No password reached the hub.
  EXPECT_TRUE(testing::HubTestServer::run_as(
                  hub.owner(),
                  "DO $$ BEGIN IF EXISTS (SELECT 1 FROM db_client_hub.changes WHERE position("
                  "convert_to('secret', 'UTF8') IN change) > 0) THEN RAISE 'found'; END IF; END $$")
                  .has_value());
}

TEST_F(HubProcessTest, EditsMadeWhileTheHubIsAwayArriveOnceAndAKilledClientLosesNothing) {
  DBC_REQUIRE_HUB(hub);
  testing::TcpProxy proxy(hub.owner().port);
  ClientProcess ana = join("ana", hub, hub.writer(0), &proxy);
  ClientProcess ben = join("ben", hub, hub.writer(1), &proxy);
  ASSERT_TRUE(ana.ask({"type", "0", "one"}));
  text_is(ben, "one");

  proxy.freeze();
  proxy.close_connections();
  ASSERT_TRUE(status_says(ana, "Hub unreachable, changes kept here"));
  ASSERT_TRUE(ana.ask({"type", "3", " two"}));
  ASSERT_TRUE(ben.ask({"type", "0", "zero "}));
  proxy.thaw();
  text_is(ana, "zero one two");
  text_is(ben, "zero one two");

  // Ana's push hangs on a hub that has gone silent; she is killed before it ends. What she
  // had typed was written to her folder first and reaches the hub from her next start.
  proxy.freeze();
  proxy.close_connections();
  ASSERT_TRUE(ana.ask({"type", "12", " three"}));
  ana.kill_hard();
  proxy.thaw();
  ClientProcess ana_again = join("ana", hub, hub.writer(0), &proxy);
  text_is(ana_again, "zero one two three");
  text_is(ben, "zero one two three");
}

TEST_F(HubProcessTest, AReadOnlyMemberReceivesButItsEditsStayOnItsComputer) {
  DBC_REQUIRE_HUB(hub);
  ClientProcess ana = join("ana", hub, hub.writer(0));
  ClientProcess reader = join("reader", hub, hub.reader());
  ASSERT_TRUE(status_says(reader, "read-only member: your edits stay on this computer"));
  ASSERT_TRUE(ana.ask({"type", "0", "shared"}));
  text_is(reader, "shared");
  ASSERT_TRUE(reader.ask({"type", "0", "mine "}));
  ASSERT_TRUE(ana.ask({"type", "6", "!"}));
  text_is(reader, "mine shared!");
  text_is(ana, "shared!");
}

}  // namespace
}  // namespace db_client
