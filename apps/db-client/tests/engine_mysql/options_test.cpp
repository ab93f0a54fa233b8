#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_mysql/detail/catalog_loader.h"
#include "engine_mysql/mysql_options.h"

namespace db_client {
namespace {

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
  struct Case {
    ConnectionProfile profile;
    MysqlOptions expected;
  };
  std::vector<Case> cases = {
      {mysql_profile("", 0, "", "", ""), {"localhost", 3306, "", "", ""}},
      {mysql_profile("", 3307, "shop", "ann", "pw"), {"localhost", 3307, "shop", "ann", "pw"}},
      {mysql_profile("db.example", 0, "shop", "", ""), {"db.example", 3306, "shop", "", ""}},
      {mysql_profile("127.0.0.1", 13306, "", "root", ""), {"127.0.0.1", 13306, "", "root", ""}},
      {mysql_profile("localhost", 3306, "a b", "u", "p w"), {"localhost", 3306, "a b", "u", "p w"}},
  };
  for (const Case& test_case : cases) {
    MysqlOptions actual = MysqlOptions::from_profile(test_case.profile);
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
  std::vector<Case> cases = {
      {"orders", "`orders`"},
      {"we`ird", "`we``ird`"},
      {"``", "``````"},
      {"", "``"},
      {"with space\"and'quotes", "`with space\"and'quotes`"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(detail::quote_identifier(test_case.name), test_case.expected);
  }
}

TEST(MysqlIdentifiers, RowCountStatementsCarryTheServerSpecificTimeLimit) {
  using detail::ServerFlavor;
  EXPECT_EQ(detail::row_count_statement("a`b", ServerFlavor::Mariadb),
            "SET STATEMENT max_statement_time=1 FOR SELECT COUNT(*) FROM `a``b`");
  EXPECT_EQ(detail::row_count_statement("a`b", ServerFlavor::Mysql),
            "SELECT /*+ MAX_EXECUTION_TIME(1000) */ COUNT(*) FROM `a``b`");
}

}  // namespace
}  // namespace db_client
