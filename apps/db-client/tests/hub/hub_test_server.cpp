/*
 * Sets up and removes the hub fixture: the constructor makes a scratch database, three login roles
 * sharing one password from ProfileId::random(), a workspace the owner opens, and the grants on
 * the hub's schema; the destructor drops the database before the roles. keep_until polls a step
 * until a condition holds.
 */
#include "hub_test_server.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "hub/hub_connection.h"

namespace db_client::testing {
namespace {

// The process id plus a per-process counter keep role names apart across fixtures of one run and
// across test processes sharing the server.
std::string unique_prefix() {
  static std::atomic<int> made{0};
  return "hub_" + std::to_string(::getpid()) + "_" + std::to_string(++made) + "_";
}

}  // namespace

std::expected<void, std::string> HubTestServer::run_as(const ConnectionProfile& role,
                                                       const std::string& sql) {
  // Each call opens its own connection, so statements never share a session.
  auto connection = PgConnection::open(role);
  if (!connection) {
    return std::unexpected(connection.error());
  }
  auto result = connection->run(sql);
  if (!result) {
    return std::unexpected(result.error());
  }
  return {};
}

ConnectionProfile HubTestServer::role(const std::string& name, const std::string& password) const {
  // The copy keeps the scratch database's host, port and database name, so member roles reach the
  // owner's database.
  ConnectionProfile profile = database_->profile();
  profile.user = name;
  profile.password = password;
  return profile;
}

HubTestServer::HubTestServer(const ConnectionProfile& server)
    : server_(server), prefix_(unique_prefix()) {
  database_.emplace(server);
  const std::string password = ProfileId::random().to_string();
  writers_[0] = role(prefix_ + "ana", password);
  writers_[1] = role(prefix_ + "ben", password);
  reader_ = role(prefix_ + "reader", password);
  for (const ConnectionProfile* member : {&writers_[0], &writers_[1], &reader_}) {
    // Roles are created through the given server profile, not the scratch database's owner.
    const auto made = run_as(server_, "CREATE ROLE " + member->user + " LOGIN PASSWORD '" + password + "'");
    EXPECT_TRUE(made.has_value()) << made.error();
  }
  workspace_ = ProfileId::random().to_string();
  // The owner makes the hub and shares the workspace (its own changes are none).
  auto hub = HubConnection::open(owner(), workspace_, true, {});
  EXPECT_TRUE(hub.has_value()) << (hub ? "" : hub.error().text);
  const std::string writers = writers_[0].user + ", " + writers_[1].user;
  const std::string members = writers + ", " + reader_.user;
  // These grants name the hub's schema and tables, so they follow the open. INSERT goes to the
  // writers alone, and the reader gets only USAGE and SELECT.
  for (const std::string& grant :
       {"GRANT USAGE ON SCHEMA db_client_hub TO " + members,
        "GRANT SELECT ON ALL TABLES IN SCHEMA db_client_hub TO " + members,
        "GRANT INSERT ON db_client_hub.members, db_client_hub.changes TO " + writers}) {
    const auto granted = run_as(owner(), grant);
    EXPECT_TRUE(granted.has_value()) << granted.error();
  }
}

HubTestServer::~HubTestServer() {
  // The roles' grants live in the scratch database: it goes first.
  database_.reset();
  for (const ConnectionProfile* member : {&writers_[0], &writers_[1], &reader_}) {
    const auto dropped = run_as(server_, "DROP ROLE IF EXISTS " + member->user);
    EXPECT_TRUE(dropped.has_value()) << dropped.error();
  }
}

bool keep_until(const std::function<void()>& step, const std::function<bool()>& done,
                std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A limit of zero or less returns false without calling step; otherwise step runs before each
  // check of done.
  while (std::chrono::steady_clock::now() < end) {
    step();
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace db_client::testing
