// Catalog load time on a schema of many tables (default 1000; argument: the number), with
// the batched loader of the engine and, for comparison, the per-relation reference loader
// of the tests. Needs the server of scripts/mysql-test-server (DBC_MYSQL_* variables).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_mysql/detail/client.h"
#include "mysql_bench_server.h"
#include "reference_catalog.h"

namespace {

// Each table gets six columns, a plain index, a two-column unique key and three rows. Every table
// but table_0 also has a foreign key to the table before it, so the tables must be made in
// ascending order.
void create_schema(db_client::MysqlConnection& connection, int table_count) {
  for (int table = 0; table < table_count; ++table) {
    std::string name = "table_" + std::to_string(table);
    std::string sql = "CREATE TABLE " + name +
                      " (id INT PRIMARY KEY, name VARCHAR(64) NOT NULL DEFAULT '', "
                      "parent_id INT NULL, amount DECIMAL(10,2) DEFAULT 0, "
                      "created DATETIME DEFAULT CURRENT_TIMESTAMP, note TEXT, "
                      "KEY by_name (name), UNIQUE KEY name_parent (name, parent_id)";
    if (table > 0) {
      sql += ", CONSTRAINT " + name + "_parent FOREIGN KEY (parent_id) REFERENCES table_" +
             std::to_string(table - 1) + " (id)";
    }
    sql += ")";
    mysql_bench::run_or_exit(connection, sql);
    mysql_bench::run_or_exit(
        connection, "INSERT INTO " + name + " (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  }
  // One view per ten tables by integer division: 1000 tables give 100 views, and fewer than 10
  // give none. view_i reads table_i.
  for (int view = 0; view < table_count / 10; ++view) {
    mysql_bench::run_or_exit(connection, "CREATE VIEW view_" + std::to_string(view) +
                                             " AS SELECT id, name FROM table_" +
                                             std::to_string(view));
  }
}

// Takes a copy, so sorting leaves the caller's order alone. With main's 7 timings it returns the
// fourth smallest, at index 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and the check below turns that into exit status 2.
  int table_count = argc > 1 ? std::atoi(argv[1]) : 1000;
  auto profile = mysql_bench::server_profile("dbc_bench_catalog");
  if (!profile || table_count <= 0) {
    return 2;
  }
  // Drops and re-creates the database, so tables from an earlier run cannot change the figures.
  db_client::MysqlConnection connection = mysql_bench::fresh_database(*profile);
  create_schema(connection, table_count);

  constexpr int kRounds = 7;
  std::vector<double> batched_ms;
  db_client::Catalog batched;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto catalog = connection.load_catalog();
    // The time is recorded before the error check, and a failed load ends the program with status
    // 1.
    batched_ms.push_back(mysql_bench::milliseconds_since(start));
    if (!catalog) {
      std::fprintf(stderr, "load failed: %s\n", catalog.error().c_str());
      return 1;
    }
    // Only the last round's catalog is kept, to compare with the reference loader's.
    batched = std::move(*catalog);
  }

  // The reference loader works on a separate low-level client opened from the same profile, and it
  // is timed over one load.
  auto client =
      db_client::mysql_detail::connect_client(db_client::MysqlOptions::from_profile(*profile));
  if (!client) {
    std::fprintf(stderr, "cannot connect: %s\n", client.error().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto reference = db_client::testing::load_reference_catalog(client->get());
  double reference_ms = mysql_bench::milliseconds_since(start);

  std::printf("catalog of %d tables and %d views\n", table_count, table_count / 10);
  std::printf("  batched loader:   median %.1f ms, min %.1f ms over %d loads\n", median(batched_ms),
              *std::min_element(batched_ms.begin(), batched_ms.end()), kRounds);
  std::printf("  per-relation reference loader: %.1f ms (one load)\n", reference_ms);
  // Exit status 0 only when the reference load succeeded and both loaders produced equal catalogs.
  std::printf("  same catalog: %s\n", reference && *reference == batched ? "yes" : "NO");
  return reference && *reference == batched ? 0 : 1;
}
