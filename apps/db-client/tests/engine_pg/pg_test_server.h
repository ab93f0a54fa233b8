// Access to the throwaway server of scripts/pg-test-server from the pg-labelled tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_pg/pg_connection.h"
#include "model/connection_profile.h"

namespace db_client::testing {

// The password role's profile from DBC_PG_*, or nullopt when the variables are not set.
std::optional<ConnectionProfile> server_profile();
// The same server as the role that may only connect over TLS.
std::optional<ConnectionProfile> tls_only_profile();

// Runs `sql`, failing the test with the server's message when it fails.
QueryResult run_or_fail(PgConnection& connection, std::string_view sql);

// A database of its own for one test, dropped again at the end.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const ConnectionProfile& server);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  // The server profile pointed at the scratch database.
  const ConnectionProfile& profile() const { return profile_; }

 private:
  void run_as_server(const std::string& sql) const;

  ConnectionProfile server_;
  ConnectionProfile profile_;
};

}  // namespace db_client::testing

// Skips the test when no server was promised through the environment.
#define DBC_REQUIRE_PG_SERVER(profile_variable)                                            \
  const auto profile_variable##_optional = ::db_client::testing::server_profile();         \
  if (!profile_variable##_optional) {                                                      \
    GTEST_SKIP() << "no PostgreSQL test server: run scripts/pg-test-server start DIR and " \
                    "source DIR/env";                                                      \
  }                                                                                        \
  const ::db_client::ConnectionProfile& profile_variable = *profile_variable##_optional

// Declares `PgConnection& connection` opened on `profile`; a server that does not answer fails
// the test (never skips it).
#define DBC_OPEN_PG(connection, profile)                                                \
  auto connection##_opened = ::db_client::PgConnection::open(profile);                  \
  ASSERT_TRUE(connection##_opened.has_value())                                          \
      << "the PostgreSQL test server does not answer: " << connection##_opened.error(); \
  ::db_client::PgConnection& connection = *connection##_opened
