#include "engine_pg/pg_settings.h"

namespace db_client {

std::vector<PgSetting> pg_settings(const ConnectionProfile& profile) {
  constexpr std::uint16_t kDefaultPort = 5432;
  std::vector<PgSetting> settings;
  settings.push_back({"host", profile.host.empty() ? "localhost" : profile.host});
  settings.push_back({"port", std::to_string(profile.port == 0 ? kDefaultPort : profile.port)});
  if (!profile.database.empty()) {
    settings.push_back({"dbname", profile.database});
  }
  if (!profile.user.empty()) {
    settings.push_back({"user", profile.user});
  }
  if (!profile.password.empty()) {
    settings.push_back({"password", profile.password});
  }
  settings.push_back({"connect_timeout", "10"});
  settings.push_back({"application_name", "wexo-db-client"});
  settings.push_back({"sslmode", "prefer"});
  settings.push_back({"client_encoding", "UTF8"});
  return settings;
}

}  // namespace db_client
