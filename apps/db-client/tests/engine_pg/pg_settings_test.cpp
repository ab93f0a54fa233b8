// The libpq settings built from a profile: defaults for host and port, optional fields left
// to libpq, the fixed application name and encoding, the TLS mode and the keepalives.
#include "engine_pg/pg_settings.h"

#include <gtest/gtest.h>

namespace db_client {

// Prints a setting as keyword=value in gtest failure messages.
void PrintTo(const PgSetting& setting, std::ostream* out) {
  *out << setting.keyword << "=" << setting.value;
}

namespace {

// A Postgres profile with the five connection fields set; its other fields keep the values
// new_profile gives them.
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
  // Expected keepalives for the default bound: tcp_user_timeout 30000 ms is 30 s, and idle 10 plus
  // 5 × 4 probe intervals also makes 30 s.
  const std::vector<PgSetting> keepalives = {{"keepalives", "1"},
                                             {"keepalives_idle", "10"},
                                             {"keepalives_interval", "5"},
                                             {"keepalives_count", "4"},
                                             {"tcp_user_timeout", "30000"}};
  // Builds the expected list in the order pg_settings must produce it, because the vectors compare
  // element by element: given settings, application name, TLS settings, encoding, then keepalives.
  auto with_tls = [&](std::vector<PgSetting> settings, std::vector<PgSetting> tls) {
    settings.push_back({"application_name", "wexo-db-client"});
    settings.insert(settings.end(), tls.begin(), tls.end());
    settings.push_back({"client_encoding", "UTF8"});
    settings.insert(settings.end(), keepalives.begin(), keepalives.end());
    return settings;
  };
  auto with_fixed = [&](std::vector<PgSetting> settings) {
    // With the profile's default TLS mode, sslmode is prefer and no CA file is set.
    return with_tls(std::move(settings), {{"sslmode", "prefer"}});
  };
  auto with_tls_mode = [](ConnectionProfile built, TlsMode mode, std::string ca_file) {
    built.tls_mode = mode;
    built.tls_ca_file = std::move(ca_file);
    return built;
  };
  ConnectionProfile short_bound = profile("h", 1, "", "", "");
  // A dead-peer bound of 6 s gives idle 2, interval 1, count 4 and tcp_user_timeout 6000 ms; again
  // 2 + 1 × 4 = 6.
  short_bound.dead_peer_seconds = 6;
  std::vector<PgSetting> short_keepalives = {{"host", "h"},
                                             {"port", "1"},
                                             {"application_name", "wexo-db-client"},
                                             {"sslmode", "prefer"},
                                             {"client_encoding", "UTF8"},
                                             {"keepalives", "1"},
                                             {"keepalives_idle", "2"},
                                             {"keepalives_interval", "1"},
                                             {"keepalives_count", "4"},
                                             {"tcp_user_timeout", "6000"}};
  struct Case {
    const char* label;
    ConnectionProfile profile;
    std::vector<PgSetting> settings;
  };
  // Empty database, user and password produce no setting at all, while an empty host and port 0
  // become localhost and 5432. Require drops the CA file, and VerifyCertificate with an empty CA
  // file uses kSystemCaFile.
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
      {"TLS required", with_tls_mode(profile("h", 1, "", "", ""), TlsMode::Require, "/ignored"),
       with_tls({{"host", "h"}, {"port", "1"}}, {{"sslmode", "require"}})},
      {"certificate verified with the profile's CA",
       with_tls_mode(profile("h", 1, "", "", ""), TlsMode::VerifyCertificate, "/etc/ca.pem"),
       with_tls({{"host", "h"}, {"port", "1"}},
                {{"sslmode", "verify-full"}, {"sslrootcert", "/etc/ca.pem"}})},
      {"certificate verified with the system's CAs",
       with_tls_mode(profile("h", 1, "", "", ""), TlsMode::VerifyCertificate, ""),
       with_tls({{"host", "h"}, {"port", "1"}},
                {{"sslmode", "verify-full"}, {"sslrootcert", kSystemCaFile}})},
      {"a short dead-peer bound", short_bound, short_keepalives},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(pg_settings(test_case.profile), test_case.settings) << test_case.label;
  }
}

}  // namespace
}  // namespace db_client
