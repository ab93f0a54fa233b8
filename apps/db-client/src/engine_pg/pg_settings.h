// The libpq connection settings built from a connection profile.
#pragma once

#include <string>
#include <vector>

#include "model/connection_profile.h"
#include "model/keepalive.h"

namespace db_client {

struct PgSetting {
  std::string keyword;  // a libpq connection keyword ("host", "port", ...)
  std::string value;

  friend bool operator==(const PgSetting&, const PgSetting&) = default;
};

// Bounds establishing a connection (libpq's connect_timeout does not apply to the
// non-blocking connect the engine uses, so the engine keeps this bound itself).
inline constexpr int kPgConnectTimeoutSeconds = 10;

// host ("localhost" when empty), port (5432 when 0; with a tunnel, hostaddr 127.0.0.1 and the
// tunnel's port, so that TLS still verifies the host's name), dbname, user and password (each only when
// not empty, so libpq's defaults apply otherwise), application_name "wexo-db-client",
// sslmode from the profile's TLS mode (prefer, require, verify-full with sslrootcert: the
// profile's CA file or the system's bundle), client_encoding UTF8 (cells hold UTF-8), and TCP
// keepalives with tcp_user_timeout so that a server gone silent is reported within the
// profile's dead_peer_seconds. Values are passed to libpq as they are, never parsed as a
// connection string.
std::vector<PgSetting> pg_settings(const ConnectionProfile& profile);

}  // namespace db_client
