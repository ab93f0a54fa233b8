// 1,000 pending cell edits applied in one transaction on each server engine: the statements
// built from the pending changes, then run with bound parameters (the engine's apply_edits,
// which is what the worker calls). Needs the DBC_PG_* and DBC_MYSQL_* variables of
// scripts/pg-test-server and scripts/mysql-test-server; an engine without them is skipped.
#include <chrono>
#include <cstdio>
#include <string>

#include "engine_mysql/mysql_connection.h"
#include "engine_pg/pg_connection.h"
#include "model/edit_statements.h"
#include "mysql_bench_server.h"
#include "pg_bench_server.h"

namespace {

using namespace db_client;

constexpr int kRows = 1000;

// Creates edits_bench with kRows rows, reads them, edits every row's name and applies the
// edits five times; prints each time. False on any failure.
template <typename Connection>
bool bench_engine(Connection& connection, Engine engine, const std::string& schema) {
  const char* setup[] = {
      "DROP TABLE IF EXISTS edits_bench",
      "CREATE TABLE edits_bench (id integer PRIMARY KEY, name varchar(40), qty integer)",
  };
  for (const char* sql : setup) {
    if (auto done = connection.run(sql); !done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      return false;
    }
  }
  std::string insert = "INSERT INTO edits_bench VALUES ";
  for (int id = 1; id <= kRows; ++id) {
    insert += (id == 1 ? "(" : ", (") + std::to_string(id) + ", 'name " + std::to_string(id) +
              "', " + std::to_string(id % 7) + ")";
  }
  if (auto done = connection.run(insert); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return false;
  }
  const EditTarget target{engine,
                          schema,
                          "edits_bench",
                          {"id", "name", "qty"},
                          {"integer", "varchar(40)", "integer"},
                          {{"id"}, false}};
  for (int repetition = 0; repetition < 5; ++repetition) {
    auto read = connection.run("SELECT id, name, qty FROM edits_bench ORDER BY id");
    if (!read || read->rows.size() != kRows) {
      std::fprintf(stderr, "reading the rows failed\n");
      return false;
    }
    PendingChanges changes(3);
    for (std::size_t row = 0; row < read->rows.size(); ++row) {
      changes.set_cell(
          row, read->rows[row], 1,
          std::string("edited ") + std::to_string(repetition) + " " + std::to_string(row));
    }
    const auto start = std::chrono::steady_clock::now();
    auto statements = edit_statements(target, changes);
    if (!statements) {
      std::fprintf(stderr, "%s\n", statements.error().c_str());
      return false;
    }
    const auto built = std::chrono::steady_clock::now();
    auto applied = connection.apply_edits(*statements);
    const auto end = std::chrono::steady_clock::now();
    if (!applied) {
      std::fprintf(stderr, "%s\n", applied.error().message.c_str());
      return false;
    }
    std::printf("%s: %d cell edits: statements built in %.2f ms, applied in %.1f ms\n",
                engine == Engine::Postgres ? "PostgreSQL" : "MariaDB", kRows,
                std::chrono::duration<double, std::milli>(built - start).count(),
                std::chrono::duration<double, std::milli>(end - built).count());
  }
  (void)connection.run("DROP TABLE edits_bench");
  return true;
}

}  // namespace

int main() {
  bool ok = true;
  if (auto profile = bench::pg_bench_profile()) {
    auto connection = PgConnection::open(*profile);
    ok = connection && bench_engine(*connection, Engine::Postgres, "public") && ok;
  }
  if (auto profile = mysql_bench::server_profile("dbc_apply_edits")) {
    MysqlConnection connection = mysql_bench::fresh_database(*profile);
    ok = bench_engine(connection, Engine::Mysql, profile->database) && ok;
  }
  return ok ? 0 : 1;
}
