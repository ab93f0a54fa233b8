/*
 * Unit tests that need no server, each a table of cases checked in a loop: how a connection
 * profile becomes MysqlOptions, how identifiers are quoted, which row-count statement each server
 * flavor gets, and which statements may be stopped early on the server. Profiles come from the
 * local mysql_profile helper, which changes only the five connection fields of a new_profile, so
 * every other field keeps new_profile's value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_mysql/detail/catalog_loader.h"
#include "engine_mysql/detail/early_stop.h"
#include "engine_mysql/mysql_options.h"

namespace db_client {
namespace {

// Only host, port, database, user and password are set; TLS fields and dead_peer_seconds keep
// new_profile's values, which the cases expect to be TlsMode::Prefer, no CA file and
// kDefaultDeadPeerSeconds.
ConnectionProfile mysql_profile(std::string host, std::uint16_t port, std::string database,
                                std::string user, std::string password) {
  ConnectionProfile profile = new_profile("test", Engine::Mysql);
  profile.host = std::move(host);
  profile.port = port;
  profile.database = std::move(database);
  profile.user = std::move(user);
  profile.password = std::move(password);
  return profile;
}

TEST(MysqlOptions, DefaultsFillOnlyTheEmptyHostAndTheZeroPort) {
  constexpr TlsMode kPrefer = TlsMode::Prefer;
  struct Case {
    ConnectionProfile profile;
    MysqlOptions expected;
  };
  ConnectionProfile verifying = mysql_profile("h", 0, "", "", "");
  // This profile's host "h" is kept while its port 0 is filled in, and the TLS mode, CA file and
  // dead-peer bound are copied unchanged.
  verifying.tls_mode = TlsMode::VerifyCertificate;
  verifying.tls_ca_file = "/ca.pem";
  verifying.dead_peer_seconds = 6;
  std::vector<Case> cases = {
      {mysql_profile("", 0, "", "", ""),
       {"localhost", 3306, "", "", "", kPrefer, "", kDefaultDeadPeerSeconds}},
      {mysql_profile("", 3307, "shop", "ann", "pw"),
       {"localhost", 3307, "shop", "ann", "pw", kPrefer, "", kDefaultDeadPeerSeconds}},
      {mysql_profile("db.example", 0, "shop", "", ""),
       {"db.example", 3306, "shop", "", "", kPrefer, "", kDefaultDeadPeerSeconds}},
      {mysql_profile("127.0.0.1", 13306, "", "root", ""),
       {"127.0.0.1", 13306, "", "root", "", kPrefer, "", kDefaultDeadPeerSeconds}},
      {mysql_profile("localhost", 3306, "a b", "u", "p w"),
       {"localhost", 3306, "a b", "u", "p w", kPrefer, "", kDefaultDeadPeerSeconds}},
      {verifying, {"h", 3306, "", "", "", TlsMode::VerifyCertificate, "/ca.pem", 6}},
  };
  for (const Case& test_case : cases) {
    MysqlOptions actual = MysqlOptions::from_profile(test_case.profile);
    // The message prints host and port because those are the only fields the defaults change.
    EXPECT_EQ(actual, test_case.expected)
        << "profile host '" << test_case.profile.host << "' port " << test_case.profile.port
        << " gave host '" << actual.host << "' port " << actual.port;
  }
}

TEST(MysqlIdentifiers, QuotingDoublesEveryBacktick) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Each backtick is doubled and the result is wrapped in backticks: "``" has two backticks, which
  // become four, plus the two wrapping ones gives six. An empty name still gets the wrapping pair,
  // and double and single quotes are left alone.
  std::vector<Case> cases = {
      {"orders", "`orders`"},
      {"we`ird", "`we``ird`"},
      {"``", "``````"},
      {"", "``"},
      {"with space\"and'quotes", "`with space\"and'quotes`"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(mysql_detail::quote_identifier(test_case.name), test_case.expected);
  }
}

TEST(MysqlIdentifiers, RowCountStatementsCarryTheServerSpecificTimeLimit) {
  using mysql_detail::ServerFlavor;
  // Both flavors get the same half-second limit: MariaDB's max_statement_time is in seconds (0.5)
  // and MySQL's MAX_EXECUTION_TIME hint is in milliseconds (500). The table name is quoted with
  // its backtick doubled.
  EXPECT_EQ(mysql_detail::row_count_statement("a`b", ServerFlavor::Mariadb),
            "SET STATEMENT max_statement_time=0.5 FOR SELECT COUNT(*) FROM `a``b`");
  EXPECT_EQ(mysql_detail::row_count_statement("a`b", ServerFlavor::Mysql),
            "SELECT /*+ MAX_EXECUTION_TIME(500) */ COUNT(*) FROM `a``b`");
}

TEST(MysqlEarlyStop, OnlyPureReadsAreStoppedOnTheServer) {
  struct Case {
    std::string statement;
    bool safe;
  };
  // A keyword that appears only inside a string literal does not count against a read. Writes
  // hidden behind WITH, RETURNING, CALL, EXECUTE, EXPLAIN ANALYZE or a second statement are not
  // safe. A leading comment, a parenthesis or an empty statement is also not safe, even when the
  // statement itself only reads.
  std::vector<Case> cases = {
      {"SELECT * FROM t", true},
      {"select a from t where b = 'INSERT'", true},
      {"SHOW TABLES", true},
      {"EXPLAIN SELECT 1", true},
      {"VALUES (1), (2)", true},
      {"TABLE t", true},
      {"WITH RECURSIVE n AS (SELECT 1 AS i UNION ALL SELECT i + 1 FROM n) SELECT i FROM n", true},
      {"WITH d AS (SELECT id FROM t) DELETE FROM t WHERE id IN (SELECT id FROM d)", false},
      {"INSERT INTO t SELECT * FROM u RETURNING id", false},
      {"DELETE FROM t RETURNING id", false},
      {"REPLACE INTO t VALUES (1) RETURNING id", false},
      {"CALL fill_and_report()", false},
      {"EXECUTE prepared", false},
      {"EXPLAIN ANALYZE DELETE FROM t", false},
      {"SELECT 1; DELETE FROM t", false},
      {"/* note */ SELECT 1", false},
      {"(SELECT 1)", false},
      {"", false},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(mysql_detail::stopping_early_is_safe(test_case.statement), test_case.safe)
        << test_case.statement;
  }
}

}  // namespace
}  // namespace db_client
