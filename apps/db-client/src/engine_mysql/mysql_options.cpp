/*
 * Builds the options a MySQL connection opens with from a profile, defaulting an empty host to
 * "localhost" and a zero port to 3306, with a tunnel overriding both.
 */
#include "engine_mysql/mysql_options.h"

namespace db_client {

MysqlOptions MysqlOptions::from_profile(const ConnectionProfile& profile) {
  MysqlOptions options;
  options.host = profile.host.empty() ? "localhost" : profile.host;
  options.port = profile.port == 0 ? kMysqlDefaultPort : profile.port;
  if (profile.tunnel_port != 0) {
    options.host = "127.0.0.1";
    options.port = profile.tunnel_port;
  }
  options.database = profile.database;
  options.user = profile.user;
  options.password = profile.password;
  options.tls_mode = profile.tls_mode;
  options.tls_ca_file = profile.tls_ca_file;
  options.dead_peer_seconds = profile.dead_peer_seconds;
  return options;
}

}  // namespace db_client
