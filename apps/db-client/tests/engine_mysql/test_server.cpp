/*
 * Supplies the fixture for tests that need a live MySQL server. It reads the server's account from
 * the DBC_MYSQL_* environment variables and skips the test when any of them is missing. It can
 * also give each test a database of its own, named after the test. SetUp must fill server_ before
 * fresh_database or the tests use it. The helpers record failures with ADD_FAILURE, which does not
 * abort, so the test keeps running and gets nullopt or an empty QueryResult back. PrintTo lets
 * gtest show a Catalog readably when an expectation on one fails.
 */
#include "test_server.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace db_client {

// gtest finds PrintTo by argument-dependent lookup in Catalog's namespace, which is why it sits in
// db_client and not in db_client::testing.
void PrintTo(const Catalog& catalog, std::ostream* out) {
  for (const CatalogSchema& schema : catalog.schemas) {
    *out << "\nschema " << schema.name;
    for (const CatalogRelation& relation : schema.tables) {
      *out << "\n  " << (relation.is_view ? "view " : "table ") << relation.name << " rows "
           << (relation.row_count ? std::to_string(*relation.row_count) : "-");
      for (const CatalogColumn& column : relation.columns) {
        *out << "\n    column " << column.name << " " << column.type_name << " default "
             << column.default_value.value_or("-") << (column.not_null ? " not null" : "")
             << (column.primary_key ? " pk" : "") << " kind " << static_cast<int>(column.kind);
      }
      for (const CatalogForeignKey& key : relation.foreign_keys) {
        *out << "\n    fk " << key.column << " -> " << key.ref_table << "." << key.ref_column;
      }
      for (const CatalogIndex& index : relation.indexes) {
        *out << "\n    index " << index.name << (index.unique ? " unique" : "") << " (";
        for (const std::string& column : index.columns) {
          *out << column << " ";
        }
        *out << ")";
      }
    }
  }
}

}  // namespace db_client

namespace db_client::testing {
namespace {

const char* variable(const char* name) {
  return std::getenv(name);
}

}  // namespace

// An empty variable still counts as set; only a variable that is absent gives nullopt.
std::optional<ConnectionProfile> server_profile_from_environment() {
  const char* host = variable("DBC_MYSQL_HOST");
  const char* port = variable("DBC_MYSQL_PORT");
  const char* user = variable("DBC_MYSQL_USER");
  const char* password = variable("DBC_MYSQL_PASSWORD");
  const char* database = variable("DBC_MYSQL_DATABASE");
  if (!host || !port || !user || !password || !database) {
    return std::nullopt;
  }
  ConnectionProfile profile = new_profile("mysql test server", Engine::Mysql);
  profile.host = host;
  std::string_view port_text(port);
  // The from_chars result is not checked: text that does not parse leaves profile.port as
  // new_profile set it.
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), profile.port);
  profile.user = user;
  profile.password = password;
  profile.database = database;
  return profile;
}

// GTEST_SKIP returns from SetUp and the test body never runs, so server_ is only read once it has
// been filled.
void MysqlServerTest::SetUp() {
  auto profile = server_profile_from_environment();
  if (!profile) {
    GTEST_SKIP() << "no MySQL server: run `scripts/mysql-test-server start DIR` and source "
                    "DIR/env to run this test";
  }
  server_ = *profile;
}

// For a test named CreatesTables the database is dbc_createstables. If the admin connection fails,
// that failure is already recorded and the returned profile names a database that may not exist.
ConnectionProfile MysqlServerTest::fresh_database() {
  std::string name = "dbc_";
  for (char character :
       std::string_view(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  // MySQL database names are at most 64 characters. After the 4-character prefix, that leaves 60
  // characters of the test name, so two tests that agree on their first 60 lower-case characters
  // share a database.
  name.resize(std::min<std::size_t>(name.size(), 64));
  // The admin connection uses the environment's own database and closes when this block ends.
  if (auto admin = connect(server_)) {
    run_ok(*admin, "DROP DATABASE IF EXISTS `" + name + "`");
    run_ok(*admin, "CREATE DATABASE `" + name + "`");
  }
  ConnectionProfile profile = server_;
  profile.database = name;
  return profile;
}

std::optional<MysqlConnection> MysqlServerTest::connect(const ConnectionProfile& profile) {
  auto connection = MysqlConnection::open(profile);
  if (!connection) {
    ADD_FAILURE() << "cannot connect to the MySQL test server at " << profile.host << ":"
                  << profile.port << ": " << connection.error();
    return std::nullopt;
  }
  return std::move(*connection);
}

// On failure the empty QueryResult lets the caller carry on, and the test is already marked
// failed.
QueryResult MysqlServerTest::run_ok(MysqlConnection& connection, std::string_view sql) {
  auto result = connection.run(sql);
  if (!result) {
    ADD_FAILURE() << sql << "\nfailed: " << result.error();
    return QueryResult{};
  }
  return std::move(*result);
}

}  // namespace db_client::testing
