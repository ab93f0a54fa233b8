// Connection profiles: what the engines need to open a connection, and the profile identity.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/ssh_settings.h"

namespace db_client {

// The database engine behind a profile; the numeric values are stable.
enum class Engine : std::uint8_t { Sqlite = 0, Postgres = 1, Mysql = 2 };

// How a server connection uses TLS; the numeric values are stable (the shared document
// stores them).
enum class TlsMode : std::uint8_t {
  Prefer = 0,             // TLS when the server offers it, else plain TCP
  Require = 1,            // TLS or no connection; the certificate is not checked
  VerifyCertificate = 2,  // TLS with a certificate that a trusted CA signed for the host
};

// The CA bundle of the system (Debian's), trusted by "Verify certificate" without a CA file.
inline constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

// How long a server that stopped answering (a dead network, a vanished host) may stay silent
// before its connection is reported lost. A statement that runs for hours on a server that
// answers is never cut off: the bound is kept by TCP keepalive probes, which the server's
// operating system answers whatever the statement does.
inline constexpr std::uint32_t kDefaultDeadPeerSeconds = 30;

// Asked while a connection is being established; true abandons it.
using StopConnecting = std::function<bool()>;

// Identity of a profile: a random 128-bit (version-4 UUID) value.
struct ProfileId {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh version-4 identifier.
  static ProfileId random();
  // Accepts the 36-character hyphenated form, upper or lower case; nullopt for anything else.
  static std::optional<ProfileId> parse(std::string_view text);
  // The 36-character lower-case hyphenated form.
  std::string to_string() const;

  friend bool operator==(const ProfileId&, const ProfileId&) = default;
  friend std::strong_ordering operator<=>(const ProfileId&, const ProfileId&) = default;
};

// One connection profile. `password` lives in memory only and is never persisted.
struct ConnectionProfile {
  std::string name;
  std::string host;      // empty for SQLite
  std::string database;  // "main" for the sample
  std::string user;
  std::string password;
  std::string file_path;  // SQLite file, or ":memory:"
  ProfileId id;
  std::uint16_t port = 0;
  bool connected = false;  // this profile's connection is live in the worker
  bool is_sample = false;
  Engine engine = Engine::Sqlite;
  TlsMode tls_mode = TlsMode::Prefer;
  std::string tls_ca_file;  // VerifyCertificate: the CA's PEM file; empty: the system's CAs
  // Never stored in the shared document; tests shorten it.
  std::uint32_t dead_peer_seconds = kDefaultDeadPeerSeconds;
  // PostgreSQL and MySQL: reach host:port through this SSH server; none connects directly.
  std::optional<SshSettings> ssh;
  // Memory only, set by the worker while a tunnel carries the connection: the loopback port
  // the engine connects to instead of host:port (host stays the name TLS verifies).
  std::uint16_t tunnel_port = 0;

  friend bool operator==(const ConnectionProfile&, const ConnectionProfile&) = default;
};

// A fresh profile: new random id, host "localhost", the engine's default port
// (SQLite 0, PostgreSQL 5432, MySQL 3306), every other text empty, both flags false.
ConnectionProfile new_profile(std::string name, Engine engine);

// The profile's port, or its engine's default port when it is 0.
std::uint16_t server_port(const ConnectionProfile& profile);

// The built-in in-memory SQLite sample profile, connected from the start.
ConnectionProfile sample_profile();

}  // namespace db_client

template <>
struct std::hash<db_client::ProfileId> {
  std::size_t operator()(const db_client::ProfileId& id) const noexcept;
};
