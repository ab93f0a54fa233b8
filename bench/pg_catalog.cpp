// Catalog load time on a generated schema: N tables (default 1000), each with a serial primary
// key, a foreign key to the previous table, 8 text columns and one index.
//   pg_catalog [TABLES] [--reference]
// --reference also times the per-relation statements the engine's loader replaces.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_pg/pg_connection.h"
#include "pg_bench_server.h"
#include "reference_catalog.h"

namespace {

using db_client::PgConnection;

// Steady-clock seconds as a double, so the sub-second catalog loads keep their fractions.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one statement and on failure prints the SQL with its error; the caller decides whether to
// stop.
bool run(PgConnection& connection, const std::string& sql) {
  const auto result = connection.run(sql);
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), result.error().c_str());
  }
  return result.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  int table_count = 1000;
  bool with_reference = false;
  // Arguments may come in any order: "--reference" sets the flag, and any other argument is read
  // as the table count, the last one winning; text that is not a number gives 0, which builds no
  // tables.
  for (int argument = 1; argument < argc; ++argument) {
    if (std::strcmp(argv[argument], "--reference") == 0) {
      with_reference = true;
    } else {
      table_count = std::atoi(argv[argument]);
    }
  }
  auto server = db_client::bench::pg_bench_profile();
  if (!server) {
    return 2;
  }
  // Drops and creates the benchmark database, which cannot be done while connected to that
  // database itself.
  auto admin = PgConnection::open(*server);
  if (!admin) {
    std::fprintf(stderr, "%s\n", admin.error().c_str());
    return 1;
  }
  db_client::ConnectionProfile profile = *server;
  profile.database = "dbc_bench_catalog";
  // WITH (FORCE) ends sessions left on a database from an earlier run, so the drop does not fail
  // on them.
  if (!run(*admin, "DROP DATABASE IF EXISTS dbc_bench_catalog WITH (FORCE)") ||
      !run(*admin, "CREATE DATABASE dbc_bench_catalog")) {
    return 1;
  }
  {
    auto connection = PgConnection::open(profile);
    if (!connection) {
      std::fprintf(stderr, "%s\n", connection.error().c_str());
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // Batches of 100 tables: one transaction for all would exhaust the server's lock table.
    for (int first = 1; first <= table_count; first += 100) {
      // With 250 tables the batches are 1..100, 101..200 and 201..250.
      const int last = std::min(table_count, first + 99);
      // Table n references t(n-1), so batches must run in increasing order; t1 gets no foreign
      // key.
      const std::string build =
          "DO $$ BEGIN FOR n IN " + std::to_string(first) + ".." + std::to_string(last) +
          " LOOP EXECUTE format('CREATE TABLE t%s (id serial PRIMARY KEY, previous int %s, "
          "c1 text, c2 text, c3 text, c4 text, c5 text, c6 text, c7 text, c8 text)', n, "
          "CASE WHEN n > 1 THEN format('REFERENCES t%s (id)', n - 1) ELSE '' END); "
          "EXECUTE format('CREATE INDEX t%s_c1 ON t%s (c1)', n, n); END LOOP; END $$";
      if (!run(*connection, build)) {
        return 1;
      }
    }
    std::printf("built %d tables in %.2f s\n", table_count, seconds_since(start));

    // Starts far above any load time, so the first repetition always replaces it; the best of five
    // is reported.
    double best = 1e9;
    for (int repetition = 0; repetition < 5; ++repetition) {
      const auto load_start = std::chrono::steady_clock::now();
      const auto catalog = connection->load_catalog();
      const double elapsed = seconds_since(load_start);
      if (!catalog) {
        std::fprintf(stderr, "load_catalog: %s\n", catalog.error().c_str());
        return 1;
      }
      best = std::min(best, elapsed);
      // Counts only the first schema's tables, where the generated ones live; prints 0 when there
      // is no schema.
      std::printf("load_catalog: %.3f s (%zu relations)\n", elapsed,
                  catalog->schemas.empty() ? 0 : catalog->schemas[0].tables.size());
    }
    std::printf("load_catalog best of 5: %.3f s for %d tables\n", best, table_count);
    if (with_reference) {
      const auto reference_start = std::chrono::steady_clock::now();
      // The reference loader is timed once, and its failure only marks the printed line.
      const auto reference = db_client::testing::load_reference_catalog(profile);
      std::printf("per-relation statements: %.3f s%s\n", seconds_since(reference_start),
                  reference ? "" : " (failed)");
    }
  }
  // The result is not checked, since the figures are already printed.
  run(*admin, "DROP DATABASE dbc_bench_catalog WITH (FORCE)");
  return 0;
}
