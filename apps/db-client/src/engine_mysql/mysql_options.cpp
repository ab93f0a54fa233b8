#include "engine_mysql/mysql_options.h"

namespace db_client {

MysqlOptions MysqlOptions::from_profile(const ConnectionProfile& profile) {
  MysqlOptions options;
  options.host = profile.host.empty() ? "localhost" : profile.host;
  options.port = profile.port == 0 ? kMysqlDefaultPort : profile.port;
  options.database = profile.database;
  options.user = profile.user;
  options.password = profile.password;
  return options;
}

}  // namespace db_client
