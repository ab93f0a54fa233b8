// The server the PostgreSQL benchmarks run against: scripts/pg-test-server's DBC_PG_* variables.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/connection_profile.h"

namespace db_client::bench {

// Builds a PostgreSQL profile named "bench" from the five DBC_PG_* variables, or returns nullopt
// after naming the first unset one on stderr.
inline std::optional<ConnectionProfile> pg_bench_profile() {
  const char* names[] = {"DBC_PG_HOST", "DBC_PG_PORT", "DBC_PG_USER", "DBC_PG_PASSWORD",
                         "DBC_PG_DATABASE"};
  // Every variable is checked before any is read, so the getenv calls below never get null.
  for (const char* name : names) {
    if (std::getenv(name) == nullptr) {
      std::fprintf(
          stderr, "%s is not set: run scripts/pg-test-server start DIR and source DIR/env\n", name);
      return std::nullopt;
    }
  }
  ConnectionProfile profile = new_profile("bench", Engine::Postgres);
  profile.host = std::getenv("DBC_PG_HOST");
  // std::atoi gives 0 for text that is not a number, and the cast keeps only the low 16 bits.
  profile.port = static_cast<std::uint16_t>(std::atoi(std::getenv("DBC_PG_PORT")));
  profile.user = std::getenv("DBC_PG_USER");
  profile.password = std::getenv("DBC_PG_PASSWORD");
  profile.database = std::getenv("DBC_PG_DATABASE");
  return profile;
}

}  // namespace db_client::bench
