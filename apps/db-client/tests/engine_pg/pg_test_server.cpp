/*
 * Helpers for the test server. Profiles come from DBC_PG_* environment variables, and run_or_fail
 * turns a failed statement into a test failure that lets the test go on. ScratchDatabase creates
 * its database in the constructor and drops it in the destructor, each time through a fresh
 * connection to the server profile's own database.
 */
#include "pg_test_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace db_client::testing {
namespace {

// Returns nullopt only when the variable is unset; a set but empty variable gives an empty string.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<ConnectionProfile> profile_for(const char* user_variable,
                                             const char* password_variable) {
  const auto host = variable("DBC_PG_HOST");
  const auto port = variable("DBC_PG_PORT");
  const auto user = variable(user_variable);
  const auto password = variable(password_variable);
  const auto database = variable("DBC_PG_DATABASE");
  // If any of the five variables is unset, the caller sees no server at all.
  if (!host || !port || !user || !password || !database) {
    return std::nullopt;
  }
  ConnectionProfile profile = new_profile("test server", Engine::Postgres);
  profile.host = *host;
  profile.port = static_cast<std::uint16_t>(std::stoi(*port));
  profile.user = *user;
  profile.password = *password;
  profile.database = *database;
  return profile;
}

}  // namespace

std::optional<ConnectionProfile> server_profile() {
  return profile_for("DBC_PG_USER", "DBC_PG_PASSWORD");
}

std::optional<ConnectionProfile> tls_only_profile() {
  return profile_for("DBC_PG_TLS_USER", "DBC_PG_TLS_PASSWORD");
}

QueryResult run_or_fail(PgConnection& connection, std::string_view sql) {
  auto result = connection.run(sql);
  EXPECT_TRUE(result.has_value()) << sql << ": " << result.error();
  // Returning an empty QueryResult after a failure lets the calling test carry on to its later
  // checks.
  return result.value_or(QueryResult{});
}

void ScratchDatabase::run_as_server(const std::string& sql) const {
  auto admin = PgConnection::open(server_);
  if (!admin) {
    ADD_FAILURE() << "the PostgreSQL test server does not answer: " << admin.error();
    return;
  }
  run_or_fail(*admin, sql);
}

ScratchDatabase::ScratchDatabase(const ConnectionProfile& server) : server_(server) {
  static std::atomic<int> counter = 0;
  profile_ = server;
  // The process id and a process-wide counter keep the names apart between test processes and
  // between tests in one process.
  profile_.database = "dbc_scratch_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  run_as_server("CREATE DATABASE " + profile_.database);
}

ScratchDatabase::~ScratchDatabase() {
  // FORCE ends connections still open on the scratch database, and IF EXISTS keeps the drop from
  // erroring when the database is absent.
  run_as_server("DROP DATABASE IF EXISTS " + profile_.database + " WITH (FORCE)");
}

}  // namespace db_client::testing
