/*
 * Turns a ConnectionProfile into an ordered list of libpq keyword/value pairs. Defaults fill an
 * empty host and a zero port. The tunnel, when set, replaces the port, and every keepalive value
 * comes from one keepalive_times result.
 */
#include "engine_pg/pg_settings.h"

#include <algorithm>

namespace db_client {
namespace {

// Prefer breaks to the shared "prefer" return, which is also what a value outside the enum gets.
const char* sslmode(TlsMode mode) {
  switch (mode) {
    case TlsMode::Require:
      return "require";
    case TlsMode::VerifyCertificate:
      return "verify-full";
    case TlsMode::Prefer:
      break;
  }
  return "prefer";
}

}  // namespace

std::vector<PgSetting> pg_settings(const ConnectionProfile& profile) {
  constexpr std::uint16_t kDefaultPort = 5432;
  std::vector<PgSetting> settings;
  settings.push_back({"host", profile.host.empty() ? "localhost" : profile.host});
  // A tunnel_port of 0 means no tunnel.
  if (profile.tunnel_port != 0) {
    // The tunnel's loopback end carries the bytes; the host stays the name TLS verifies.
    settings.push_back({"hostaddr", "127.0.0.1"});
    // With a tunnel, profile.port is not used at all.
    settings.push_back({"port", std::to_string(profile.tunnel_port)});
  } else {
    settings.push_back(
        {"port", std::to_string(profile.port == 0 ? kDefaultPort : profile.port)});
  }
  if (!profile.database.empty()) {
    settings.push_back({"dbname", profile.database});
  }
  if (!profile.user.empty()) {
    settings.push_back({"user", profile.user});
  }
  if (!profile.password.empty()) {
    settings.push_back({"password", profile.password});
  }
  settings.push_back({"application_name", "wexo-db-client"});
  settings.push_back({"sslmode", sslmode(profile.tls_mode)});
  // sslrootcert is only sent with verify-full. It falls back to kSystemCaFile when the profile
  // names no CA file.
  if (profile.tls_mode == TlsMode::VerifyCertificate) {
    settings.push_back(
        {"sslrootcert", profile.tls_ca_file.empty() ? kSystemCaFile : profile.tls_ca_file});
  }
  settings.push_back({"client_encoding", "UTF8"});
  // One derivation from dead_peer_seconds feeds all four keepalive settings. tcp_user_timeout is
  // in milliseconds, while the keepalive values are in seconds.
  const KeepaliveTimes keepalive = keepalive_times(profile.dead_peer_seconds);
  settings.push_back({"keepalives", "1"});
  settings.push_back({"keepalives_idle", std::to_string(keepalive.idle_seconds)});
  settings.push_back({"keepalives_interval", std::to_string(keepalive.interval_seconds)});
  settings.push_back({"keepalives_count", std::to_string(keepalive.probes)});
  settings.push_back({"tcp_user_timeout", std::to_string(keepalive.user_timeout_ms)});
  return settings;
}

}  // namespace db_client
