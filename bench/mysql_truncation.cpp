// Time to run a query of ten million rows that the result budget stops at 1000, and the
// statement after it; for comparison, freeing the same streamed result without stopping the
// statement first. Needs the server of scripts/mysql-test-server (DBC_MYSQL_* variables).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine_mysql/detail/client.h"
#include "mysql_bench_server.h"

namespace {

constexpr const char* kTenMillionRows =
    "SELECT a.d FROM digits a, digits b, digits c, digits d, digits e, digits f, digits g";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Reads 1001 rows of the query and frees the result, which reads all the others.
double drain_without_stopping(const db_client::ConnectionProfile& profile) {
  auto client =
      db_client::mysql_detail::connect_client(db_client::MysqlOptions::from_profile(profile));
  if (!client) {
    std::fprintf(stderr, "cannot connect: %s\n", client.error().c_str());
    std::exit(1);
  }
  auto start = std::chrono::steady_clock::now();
  mysql_query(client->get(), kTenMillionRows);
  db_client::mysql_detail::ResultHandle result(mysql_use_result(client->get()));
  for (int row = 0; result && row < 1001 && mysql_fetch_row(result.get()); ++row) {
  }
  result.reset();
  return mysql_bench::milliseconds_since(start);
}

}  // namespace

int main() {
  auto profile = mysql_bench::server_profile("dbc_bench_truncation");
  if (!profile) {
    return 2;
  }
  db_client::MysqlConnection connection = mysql_bench::fresh_database(*profile);
  mysql_bench::run_or_exit(connection, "CREATE TABLE digits (d INT)");
  mysql_bench::run_or_exit(connection,
                           "INSERT INTO digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)");

  constexpr int kRounds = 7;
  std::vector<double> run_ms;
  std::vector<double> next_ms;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    db_client::QueryResult result = mysql_bench::run_or_exit(connection, kTenMillionRows);
    run_ms.push_back(mysql_bench::milliseconds_since(start));
    if (!result.truncated || result.rows.size() != 1000) {
      std::fprintf(stderr, "expected 1000 rows, truncated\n");
      return 1;
    }
    start = std::chrono::steady_clock::now();
    mysql_bench::run_or_exit(connection, "SELECT 1");
    next_ms.push_back(mysql_bench::milliseconds_since(start));
  }
  double drained_ms = drain_without_stopping(*profile);

  std::printf("10,000,000-row query stopped at 1000 rows\n");
  std::printf("  run (read 1000 rows, KILL QUERY, free): median %.1f ms, max %.1f ms\n",
              median(run_ms), *std::max_element(run_ms.begin(), run_ms.end()));
  std::printf("  next statement:                         median %.1f ms, max %.1f ms\n",
              median(next_ms), *std::max_element(next_ms.begin(), next_ms.end()));
  std::printf("  without KILL (free reads every row):    %.1f ms\n", drained_ms);
  return 0;
}
