// Time of a statement cut short by the result budget, up to the moment the connection has run
// the next statement: SELECT * FROM generate_series(1, 5000000), then SELECT 1. Outside a
// transaction block the engine cancels the rest on the server; inside one it must read the
// rest, which is timed for comparison.
#include <chrono>
#include <cstdio>

#include "engine_pg/pg_connection.h"
#include "pg_bench_server.h"

namespace {

using db_client::PgConnection;

// Seconds for the cut-short statement and the next one; negative on failure.
double time_cut_and_next(PgConnection& connection) {
  const auto start = std::chrono::steady_clock::now();
  const auto cut = connection.run("SELECT * FROM generate_series(1, 5000000)");
  const auto next = connection.run("SELECT 1");
  if (!cut || !next || !cut->truncated) {
    std::fprintf(stderr, "%s\n", !cut ? cut.error().c_str() : "unexpected result");
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  auto profile = db_client::bench::pg_bench_profile();
  if (!profile) {
    return 2;
  }
  auto connection = PgConnection::open(*profile);
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().c_str());
    return 1;
  }
  for (int repetition = 0; repetition < 5; ++repetition) {
    const double seconds = time_cut_and_next(*connection);
    if (seconds < 0) {
      return 1;
    }
    std::printf("cut short and cancelled, then SELECT 1: %.1f ms\n", seconds * 1000);
  }
  if (!connection->run("BEGIN")) {
    return 1;
  }
  const double drained = time_cut_and_next(*connection);
  (void)connection->run("ROLLBACK");
  if (drained < 0) {
    return 1;
  }
  std::printf("cut short and drained (transaction block), then SELECT 1: %.1f ms\n",
              drained * 1000);
  return 0;
}
