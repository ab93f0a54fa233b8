// What a MySQL connection is opened with, built once from a connection profile and copied
// wherever a second connection to the same server and account is needed (cancel, KILL).
#pragma once

#include <cstdint>
#include <string>

#include "model/connection_profile.h"

namespace db_client {

inline constexpr std::uint16_t kMysqlDefaultPort = 3306;
// Bounds establishing the connection; running statements have no client-side timeout.
inline constexpr unsigned kMysqlConnectTimeoutSeconds = 10;

// Connections always go over TCP to host:port with the utf8mb4 character set, TLS as the
// profile's mode says, and TCP keepalives that report a silent server within
// dead_peer_seconds.
struct MysqlOptions {
  std::string host;                        // never empty: an empty profile host means "localhost"
  std::uint16_t port = kMysqlDefaultPort;  // never 0
  std::string database;                    // empty: no default database is selected
  std::string user;                        // empty: not sent
  std::string password;                    // empty: not sent
  TlsMode tls_mode = TlsMode::Prefer;
  std::string tls_ca_file;  // VerifyCertificate: empty means the system's CA bundle
  std::uint32_t dead_peer_seconds = kDefaultDeadPeerSeconds;

  // Host "localhost" when the profile's is empty, port 3306 when the profile's is 0; with a
  // tunnel, 127.0.0.1 and the tunnel's port (Connector/C then verifies a certificate against
  // 127.0.0.1: it has no way to name another host than the one it connects to); the
  // other fields (the TLS mode and CA file, the dead-peer bound) are copied as they are.
  static MysqlOptions from_profile(const ConnectionProfile& profile);

  friend bool operator==(const MysqlOptions&, const MysqlOptions&) = default;
};

}  // namespace db_client
