// The libpq settings built from a profile: defaults for host and port, optional fields left
// to libpq, and the fixed timeout, application name, TLS mode and encoding.
#include "engine_pg/pg_settings.h"

#include <gtest/gtest.h>

namespace db_client {

void PrintTo(const PgSetting& setting, std::ostream* out) {
  *out << setting.keyword << "=" << setting.value;
}

namespace {

ConnectionProfile profile(std::string host, std::uint16_t port, std::string database,
                          std::string user, std::string password) {
  ConnectionProfile built = new_profile("p", Engine::Postgres);
  built.host = std::move(host);
  built.port = port;
  built.database = std::move(database);
  built.user = std::move(user);
  built.password = std::move(password);
  return built;
}

TEST(PgSettingsTest, BuildsFromProfile) {
  const std::vector<PgSetting> fixed = {{"connect_timeout", "10"},
                                        {"application_name", "wexo-db-client"},
                                        {"sslmode", "prefer"},
                                        {"client_encoding", "UTF8"}};
  auto with_fixed = [&](std::vector<PgSetting> settings) {
    settings.insert(settings.end(), fixed.begin(), fixed.end());
    return settings;
  };
  struct Case {
    const char* label;
    ConnectionProfile profile;
    std::vector<PgSetting> settings;
  };
  const Case cases[] = {
      {"empty host and port 0 default", profile("", 0, "", "", ""),
       with_fixed({{"host", "localhost"}, {"port", "5432"}})},
      {"everything given", profile("db.example", 6543, "shop", "ann", "s3cret"),
       with_fixed({{"host", "db.example"},
                   {"port", "6543"},
                   {"dbname", "shop"},
                   {"user", "ann"},
                   {"password", "s3cret"}})},
      // A database name that looks like a connection string stays one opaque value.
      {"values are not parsed", profile("h", 1, "x host=evil", "", ""),
       with_fixed({{"host", "h"}, {"port", "1"}, {"dbname", "x host=evil"}})},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(pg_settings(test_case.profile), test_case.settings) << test_case.label;
  }
}

}  // namespace
}  // namespace db_client
