// Shared by the MySQL benchmarks: the server of scripts/mysql-test-server, from DBC_MYSQL_*.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine_mysql/mysql_connection.h"

namespace mysql_bench {

// The profile of the benchmark server with `database`, or nullopt (with a message) when the
// DBC_MYSQL_* variables are not set.
inline std::optional<db_client::ConnectionProfile> server_profile(std::string database) {
  const char* host = std::getenv("DBC_MYSQL_HOST");
  const char* port = std::getenv("DBC_MYSQL_PORT");
  const char* user = std::getenv("DBC_MYSQL_USER");
  const char* password = std::getenv("DBC_MYSQL_PASSWORD");
  if (!host || !port || !user || !password) {
    std::fprintf(stderr, "needs a server: scripts/mysql-test-server start DIR && source DIR/env\n");
    return std::nullopt;
  }
  db_client::ConnectionProfile profile =
      db_client::new_profile("benchmark", db_client::Engine::Mysql);
  profile.host = host;
  std::string_view port_text(port);
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), profile.port);
  profile.user = user;
  profile.password = password;
  profile.database = std::move(database);
  return profile;
}

// Runs `sql`, ending the program with the server's text when it fails.
inline db_client::QueryResult run_or_exit(db_client::MysqlConnection& connection,
                                          std::string_view sql) {
  auto result = connection.run(sql);
  if (!result) {
    std::fprintf(stderr, "%.*s\nfailed: %s\n", static_cast<int>(sql.size()), sql.data(),
                 result.error().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

// Opens `profile` after re-creating its database empty.
inline db_client::MysqlConnection fresh_database(const db_client::ConnectionProfile& profile) {
  db_client::ConnectionProfile admin = profile;
  admin.database = "";
  auto connection = db_client::MysqlConnection::open(admin);
  if (!connection) {
    std::fprintf(stderr, "cannot connect: %s\n", connection.error().c_str());
    std::exit(1);
  }
  run_or_exit(*connection, "DROP DATABASE IF EXISTS `" + profile.database + "`");
  run_or_exit(*connection, "CREATE DATABASE `" + profile.database + "`");
  run_or_exit(*connection, "USE `" + profile.database + "`");
  return std::move(*connection);
}

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace mysql_bench
