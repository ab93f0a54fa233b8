// A hub for tests: a scratch database of the PostgreSQL test server holding the hub's schema,
// made by the database's owner, with two writer roles and a reader role of its own, granted
// as the README tells an administrator to. Roles and database are dropped at the end.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hub/hub_link.h"
#include "model/connection_profile.h"
#include "pg_test_server.h"

namespace db_client::testing {

class HubTestServer {
 public:
  // Fails the test when the hub cannot be made.
  explicit HubTestServer(const ConnectionProfile& server);
  ~HubTestServer();
  HubTestServer(const HubTestServer&) = delete;
  HubTestServer& operator=(const HubTestServer&) = delete;

  // The database's owner, two writers and a reader, each with its password.
  const ConnectionProfile& owner() const { return database_->profile(); }
  const ConnectionProfile& writer(int index) const { return writers_[index]; }
  const ConnectionProfile& reader() const { return reader_; }
  // A workspace the owner shared.
  const std::string& workspace() const { return workspace_; }

  // Runs `sql` as `role`; the server's text when it fails.
  static std::expected<void, std::string> run_as(const ConnectionProfile& role, const std::string& sql);

 private:
  ConnectionProfile role(const std::string& name, const std::string& password) const;

  ConnectionProfile server_;
  std::string prefix_;
  std::optional<ScratchDatabase> database_;
  ConnectionProfile writers_[2];
  ConnectionProfile reader_;
  std::string workspace_;
};

// Calls `step` every few milliseconds until `done` holds (true) or 20 s pass (false).
bool keep_until(const std::function<void()>& step, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace db_client::testing

#define DBC_REQUIRE_HUB(hub)                                                                   \
  DBC_REQUIRE_PG_SERVER(hub##_server);                                                         \
  ::db_client::testing::HubTestServer hub(hub##_server)
