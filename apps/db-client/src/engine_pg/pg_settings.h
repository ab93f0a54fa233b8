// The libpq connection settings built from a connection profile.
#pragma once

#include <string>
#include <vector>

#include "model/connection_profile.h"

namespace db_client {

struct PgSetting {
  std::string keyword;  // a libpq connection keyword ("host", "port", ...)
  std::string value;

  friend bool operator==(const PgSetting&, const PgSetting&) = default;
};

// host ("localhost" when empty), port (5432 when 0), dbname, user and password (each only when
// not empty, so libpq's defaults apply otherwise), connect_timeout 10 s, application_name
// "wexo-db-client", sslmode "prefer" (TLS whenever the server offers it) and client_encoding
// UTF8 (cells hold UTF-8). Values are passed to libpq as they are, never parsed as a
// connection string.
std::vector<PgSetting> pg_settings(const ConnectionProfile& profile);

}  // namespace db_client
