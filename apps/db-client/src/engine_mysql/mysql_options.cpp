#include "engine_mysql/mysql_options.h"

namespace db_client {

MysqlOptions MysqlOptions::from_profile(const ConnectionProfile& profile) {
  MysqlOptions options;
  options.host = profile.host.empty() ? "localhost" : profile.host;
  options.port = profile.port == 0 ? kMysqlDefaultPort : profile.port;
  options.database = profile.database;
  options.user = profile.user;
  options.password = profile.password;
  options.tls_mode = profile.tls_mode;
  options.tls_ca_file = profile.tls_ca_file;
  options.dead_peer_seconds = profile.dead_peer_seconds;
  return options;
}

}  // namespace db_client
