// Export of every row: 1,000,000 rows x 5 columns streamed to a CSV file through the worker, as
// the workspace does it, beside the engine's own command-line client writing the same rows
// (psql's \copy, mariadb --batch --quick, sqlite3 -csv); then Chart all rows of the same rows
// (a line chart reduced as they stream). Prints the median of three runs of each and the peak
// resident memory growth.
// Arguments: pg | mysql | sqlite SQLITE_FILE. PostgreSQL and MariaDB need the test servers'
// DBC_PG_* / DBC_MYSQL_* variables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chart/chart_stream.h"
#include "mysql_bench_server.h"
#include "pg_bench_server.h"
#include "worker/worker_handle.h"

namespace {

using namespace db_client;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
const std::string kSelect = "SELECT * FROM bench_export";

// A /proc/self/status figure in kB.
long status_kb(const char* field) {
  // Returns the number after the field name, or -1 when no line starts with it. For example,
  // "VmRSS:   51200 kB" gives 51200, because atol skips the spaces and stops at " kB".
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::atol(line.c_str() + std::string(field).size());
    }
  }
  return -1;
}

// Takes one blocking drain and returns the first reply of the wanted type, dropping any other
// replies from that drain. If none matches, the benchmark stops with exit code 1.
template <typename Reply>
Reply reply_of(WorkerHandle& worker) {
  std::vector<WorkerReply> replies = worker.blocking_drain();
  for (WorkerReply& reply : replies) {
    if (auto* wanted = std::get_if<Reply>(&reply)) {
      return std::move(*wanted);
    }
  }
  std::fprintf(stderr, "the worker did not answer as expected\n");
  std::exit(1);
}

void run_or_exit(WorkerHandle& worker, const ProfileId& id, std::string sql) {
  // The counter starts at 100, so the setup statements get ids 101 to 104, which never meet the
  // export ids 1 to 3 or the chart ids 4 to 6.
  static std::uint64_t query_id = 100;
  worker.send(ExecuteSql{sql, id, ++query_id});
  const SqlFinished finished = reply_of<SqlFinished>(worker);
  if (!finished.outcome) {
    std::fprintf(stderr, "%s\nfailed: %s\n", sql.c_str(), finished.outcome.error().c_str());
    std::exit(1);
  }
}

// Takes the vector by value and sorts that copy, so the caller's timings keep their run order.
// With kRuns = 3 it returns index 1, the middle value. It expects a non-empty vector.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The time covers the whole shell command, including the client's start-up and connection, and the
// redirect into the file.
double time_command(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string engine = argc > 1 ? argv[1] : "";
  std::optional<ConnectionProfile> profile;
  std::vector<std::string> setup;
  std::string client;
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  const std::filesystem::path client_file = directory / "export-bench-client.csv";
  if (engine == "pg") {
    profile = bench::pg_bench_profile();
    setup = {"DROP TABLE IF EXISTS bench_export",
             "CREATE TABLE bench_export AS SELECT g AS id, 'customer ' || g AS name, "
             "(g % 10000) / 100.0 AS amount, g / 7.0::float8 AS score, "
             "date '2000-01-01' + g % 9000 AS day FROM generate_series(1, 1000000) g"};
    // The server profile can come back empty; then no client command is built, and the check after
    // the branches ends with exit code 2.
    if (profile) {
      client = "PGPASSWORD='" + profile->password + "' psql -X -q -h " + profile->host + " -p " +
               std::to_string(profile->port) + " -U " + profile->user + " -d " + profile->database +
               " -c \"\\copy (" + kSelect + ") to '" + client_file.string() + "' csv header\"";
    }
  } else if (engine == "mysql") {
    const char* database = std::getenv("DBC_MYSQL_DATABASE");
    profile = mysql_bench::server_profile(database != nullptr ? database : "dbc_test");
    // Raises the session's cap on recursive iterations above the 1,000,000 rows the recursive
    // insert below generates.
    setup = {"DROP TABLE IF EXISTS bench_export", "SET SESSION max_recursive_iterations = 2000000",
             "CREATE TABLE bench_export (id INT, name VARCHAR(40), amount DECIMAL(10,2), "
             "score DOUBLE, day DATE)",
             "INSERT INTO bench_export WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 "
             "FROM s WHERE g < 1000000) SELECT g, CONCAT('customer ', g), (g % 10000) / 100, "
             "g / 7e0, DATE '2000-01-01' + INTERVAL (g % 9000) DAY FROM s"};
    if (profile) {
      // With --batch the client writes tab-separated rows to stdout, which the shell redirects
      // into the client file.
      client = "MYSQL_PWD='" + profile->password + "' mariadb --batch --quick -h " + profile->host +
               " -P " + std::to_string(profile->port) + " -u " + profile->user + " " +
               profile->database + " -e '" + kSelect + "' > " + client_file.string();
    }
  } else if (engine == "sqlite" && argc > 2) {
    // The SQLite profile is built here and not looked up, so it is always present and the client
    // command is always set.
    profile = new_profile("bench", Engine::Sqlite);
    profile->file_path = argv[2];
    setup = {"DROP TABLE IF EXISTS bench_export",
             "CREATE TABLE bench_export AS WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 "
             "FROM s WHERE g < 1000000) SELECT g AS id, 'customer ' || g AS name, "
             "(g % 10000) / 100.0 AS amount, g / 7.0 AS score, date('2000-01-01', '+' || "
             "(g % 9000) || ' days') AS day FROM s"};
    client = "sqlite3 -csv -header '" + profile->file_path + "' '" + kSelect + "' > " +
             client_file.string();
  } else {
    std::fprintf(stderr, "usage: export_all pg | mysql | sqlite SQLITE_FILE\n");
    return 2;
  }
  if (!profile) {
    return 2;
  }

  WorkerHandle worker = WorkerHandle::spawn();
  // Only the first reply of the drain is checked for ConnectionOpened; an empty drain also counts
  // as a failure.
  worker.send(OpenConnection{*profile});
  if (const auto opened = worker.blocking_drain();
      opened.empty() || !std::holds_alternative<ConnectionOpened>(opened[0])) {
    std::fprintf(stderr, "cannot connect\n");
    return 1;
  }
  // The statements run in order and each failure exits, so the DROP runs first and every run
  // rebuilds the million-row table from scratch.
  for (const std::string& statement : setup) {
    run_or_exit(worker, profile->id, statement);
  }

  std::vector<double> ours;
  std::vector<double> theirs;
  long growth_kb = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::filesystem::path our_file = directory / "export-bench-ours.csv";
    // Both output files are removed so that each run writes a new file rather than overwriting one
    // from the run before.
    std::filesystem::remove(our_file);
    std::filesystem::remove(client_file);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    // Peak growth is VmHWM after the export minus this baseline; that works because the reset
    // above brings VmHWM back to the current resident size.
    const long before_kb = status_kb("VmRSS:");
    const auto start = Clock::now();
    // The empty braces pass no extra option. The query ids here are run + 1, which gives 1, 2 and
    // 3.
    worker.send(ExportRows{kSelect,
                           {},
                           our_file,
                           std::make_shared<StreamProgress>(),
                           profile->id,
                           static_cast<std::uint64_t>(run + 1)});
    const RowsExported exported = reply_of<RowsExported>(worker);
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // Memory keeps the largest growth of the three runs, while the times keep their median.
    growth_kb = std::max(growth_kb, status_kb("VmHWM:") - before_kb);
    // Anything other than a written file of exactly 1,000,000 rows counts as a failure, so a short
    // export can never be timed as a success.
    if (exported.end != ExportEnd::Written || exported.rows != 1000000) {
      std::fprintf(stderr, "export failed: %s\n", exported.error.c_str());
      return 1;
    }
    // The client runs right after our export in the same run, so both see a server that has just
    // read the same rows.
    theirs.push_back(time_command(client));
  }
  // The ratio is the quotient of the two medians; for example, 2.40 s over 1.20 s prints 2.00, and
  // growth in kB is divided by 1024 for MB.
  std::printf(
      "%s: export of 1,000,000 rows x 5 columns: %.2f s (client %.2f s, ratio %.2f); "
      "peak memory growth %.1f MB\n",
      engine.c_str(), median(ours), median(theirs), median(ours) / median(theirs),
      static_cast<double>(growth_kb) / 1024.0);

  // Chart all rows: the same rows streamed into a line chart of amount by day, reduced as
  // they arrive.
  std::vector<double> charted;
  long chart_growth_kb = 0;
  std::size_t points = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before_kb = status_kb("VmRSS:");
    const auto start = Clock::now();
    // The chart gets a raw pointer to this progress, and ExportRows holds a shared copy, so the
    // progress lives as long as either of them.
    auto progress = std::make_shared<StreamProgress>();
    auto chart = std::make_shared<ChartStream>(ChartChoice{ChartKind::Line, 4, {2}}, true,
                                               progress.get());
    // The chart is passed as the row sink in place of a file path. The ids kRuns + run + 1 come to
    // 4, 5 and 6.
    worker.send(ExportRows{kSelect, {}, std::shared_ptr<RowSink>(chart), progress, profile->id,
                           static_cast<std::uint64_t>(kRuns + run + 1)});
    const RowsExported streamed = reply_of<RowsExported>(worker);
    // The chart data is read only after RowsExported has arrived, so the data holds every row that
    // was streamed.
    const ChartData data = chart->data();
    charted.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    chart_growth_kb = std::max(chart_growth_kb, status_kb("VmHWM:") - before_kb);
    if (streamed.end != ExportEnd::Written || streamed.rows != 1000000 || data.series.empty()) {
      std::fprintf(stderr, "chart of all rows failed: %s\n", streamed.error.c_str());
      return 1;
    }
    // The point count printed below comes from the last run only.
    points = data.series[0].points.size();
  }
  // The chart's median time is divided by the export's median from the first loop.
  std::printf(
      "%s: chart of all 1,000,000 rows (a line of amount by day): %.2f s (ratio to the export "
      "%.2f); peak memory growth %.1f MB; %zu points kept\n",
      engine.c_str(), median(charted), median(charted) / median(ours),
      static_cast<double>(chart_growth_kb) / 1024.0, points);
  return 0;
}
