// Access to the throwaway server of scripts/mysql-test-server for the mysql-labelled tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "engine_mysql/mysql_connection.h"
#include "model/connection_profile.h"

namespace db_client {

// Readable failure output: one line per relation, column, key and index.
void PrintTo(const Catalog& catalog, std::ostream* out);

}  // namespace db_client

namespace db_client::testing {

// The server's profile from DBC_MYSQL_*; nullopt when the variables are not set.
std::optional<ConnectionProfile> server_profile_from_environment();

// Skips the test when no server was promised; a promised server that does not answer fails.
class MysqlServerTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Drops and re-creates the database dbc_<current test name, lower case> and returns a
  // profile using it; tests running in parallel thus never share tables.
  ConnectionProfile fresh_database();

  // Opens `profile`; the test fails when it cannot.
  std::optional<MysqlConnection> connect(const ConnectionProfile& profile);

  // Runs `sql`, failing the test with the server's text when it fails.
  QueryResult run_ok(MysqlConnection& connection, std::string_view sql);

  ConnectionProfile server_;  // the account and database named by the environment
};

}  // namespace db_client::testing
