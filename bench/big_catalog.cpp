// Big databases through the real worker thread: how long until the schema tree has its
// structure and its row counts after a connect, how long a one-row INSERT waits for its
// reply and for the catalog that follows it, and how long an INSERT or a new connect sent
// while the counts run waits for its reply.
//
//   big_catalog pg|mysql|sqlite big|wide [SQLITE_FILE]
//
// "big" is 1,000 tables of which 5 hold 3,000,000 rows (the rest 20 rows); "wide" is 10,000
// tables of 5 rows. PostgreSQL and MariaDB use scripts/pg-test-server's DBC_PG_* and
// scripts/mysql-test-server's DBC_MYSQL_* variables and a database of their own
// (dbc_big_catalog_big / _wide), generated on the server the first time (generate_series,
// the Sequence engine, a recursive CTE for SQLite) and reused afterwards; SQLite uses the
// file given.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "model/connection_profile.h"
#include "worker/live_connection.h"
#include "worker/worker_handle.h"

namespace {

using db_client::Catalog;
using db_client::ConnectionProfile;
using db_client::Engine;
using db_client::LiveConnection;
using db_client::WorkerHandle;
using db_client::WorkerReply;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr const char* kInsertSql = "INSERT INTO bench_inserts (note) VALUES ('one row')";

struct Shape {
  const char* name;
  int tables;
  int big_tables;
  long big_rows;
  int small_rows;
};

constexpr Shape kBig{"big", 1000, 5, 3000000, 20};
constexpr Shape kWide{"wide", 10000, 0, 0, 5};

double seconds_since(Clock::time_point start, Clock::time_point at) {
  return std::chrono::duration<double>(at - start).count();
}

std::string table_name(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "t%05d", index);
  return name;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

void run_or_exit(LiveConnection& connection, const std::string& sql) {
  auto result = std::visit([&](auto& live) { return live.run(sql); }, connection);
  if (!result) {
    fail(sql.substr(0, 200) + "\nfailed: " + result.error());
  }
}

bool runs(LiveConnection& connection, const std::string& sql) {
  return std::visit([&](auto& live) { return live.run(sql).has_value(); }, connection);
}

// The benchmark never abandons a connect.
bool never_stop() { return false; }

LiveConnection open_or_exit(const ConnectionProfile& profile) {
  auto opened = db_client::open_live_connection(profile, never_stop);
  if (!opened) {
    fail("connect: " + opened.error());
  }
  return std::move(*opened);
}

std::string env_or_exit(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    fail(std::string(name) + " is not set: start the test server and source its env file");
  }
  return value;
}

ConnectionProfile server_profile(Engine engine, const std::string& database) {
  ConnectionProfile profile = db_client::new_profile("bench", engine);
  const char* prefix = engine == Engine::Postgres ? "DBC_PG_" : "DBC_MYSQL_";
  profile.host = env_or_exit((std::string(prefix) + "HOST").c_str());
  profile.port =
      static_cast<std::uint16_t>(std::stoi(env_or_exit((std::string(prefix) + "PORT").c_str())));
  profile.user = env_or_exit((std::string(prefix) + "USER").c_str());
  profile.password = env_or_exit((std::string(prefix) + "PASSWORD").c_str());
  profile.database = database;
  return profile;
}

// The statements that fill one table with `rows` rows, generated on the server.
std::vector<std::string> table_sql(Engine engine, const std::string& name, long rows) {
  const std::string count = std::to_string(rows);
  switch (engine) {
    case Engine::Postgres:
      return {"CREATE TABLE " + name + " (id int PRIMARY KEY, name text NOT NULL, amount int)",
              "INSERT INTO " + name + " SELECT g, 'row ' || g, g % 97 FROM generate_series(1, " +
                  count + ") g"};
    case Engine::Mysql:
      return {"CREATE TABLE " + name + " (id int PRIMARY KEY, name text NOT NULL, amount int)",
              "INSERT INTO " + name + " SELECT seq, CONCAT('row ', seq), seq % 97 FROM seq_1_to_" +
                  count};
    case Engine::Sqlite:
      return {"CREATE TABLE " + name +
                  " (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount INTEGER)",
              "INSERT INTO " + name +
                  " WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " +
                  count + ") SELECT n, 'row ' || n, n % 97 FROM g"};
  }
  return {};
}

void generate(LiveConnection& connection, Engine engine, const Shape& shape) {
  std::printf("generating %d tables (%d of %ld rows)...\n", shape.tables, shape.big_tables,
              shape.big_rows);
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  const bool batched = engine == Engine::Sqlite;
  if (batched) {
    run_or_exit(connection, "BEGIN");
  }
  for (int index = 0; index < shape.tables; ++index) {
    const long rows = index < shape.big_tables ? shape.big_rows : shape.small_rows;
    for (const std::string& sql : table_sql(engine, table_name(index), rows)) {
      run_or_exit(connection, sql);
    }
  }
  const char* inserts = engine == Engine::Postgres ? "id serial PRIMARY KEY, note text"
                        : engine == Engine::Mysql  ? "id int AUTO_INCREMENT PRIMARY KEY, note text"
                                                   : "id INTEGER PRIMARY KEY, note TEXT";
  run_or_exit(connection, std::string("CREATE TABLE bench_inserts (") + inserts + ")");
  if (batched) {
    run_or_exit(connection, "COMMIT");
  }
  // What autovacuum (PostgreSQL) and InnoDB's persistent statistics do on their own soon after
  // a bulk load.
  if (engine == Engine::Postgres) {
    run_or_exit(connection, "VACUUM ANALYZE");
  }
  std::printf("generated in %.1f s\n", seconds_since(start, Clock::now()));
}

// A connection to the shape's database, generating it first when it is not complete.
ConnectionProfile prepare(Engine engine, const Shape& shape, const char* sqlite_file) {
  if (engine == Engine::Sqlite) {
    ConnectionProfile profile = db_client::new_profile("bench", Engine::Sqlite);
    profile.file_path = sqlite_file;
    {
      LiveConnection connection = open_or_exit(profile);
      if (runs(connection, "SELECT 1 FROM bench_inserts LIMIT 1")) {
        return profile;
      }
    }
    unlink(sqlite_file);
    LiveConnection connection = open_or_exit(profile);
    generate(connection, engine, shape);
    return profile;
  }
  const std::string database = std::string("dbc_big_catalog_") + shape.name;
  const char* default_database = engine == Engine::Postgres ? "DBC_PG_DATABASE" : "DBC_MYSQL_DATABASE";
  ConnectionProfile profile = server_profile(engine, database);
  if (auto existing = db_client::open_live_connection(profile, never_stop)) {
    if (runs(*existing, "SELECT 1 FROM bench_inserts LIMIT 1")) {
      return profile;
    }
  }
  {
    LiveConnection admin = open_or_exit(server_profile(engine, env_or_exit(default_database)));
    runs(admin, "DROP DATABASE IF EXISTS " + database);
    run_or_exit(admin, "CREATE DATABASE " + database);
  }
  LiveConnection connection = open_or_exit(profile);
  generate(connection, engine, shape);
  return profile;
}

// When the replies of one exchange arrived, by what they brought.
struct Marks {
  Clock::time_point reply;      // ConnectionOpened or SqlFinished
  Clock::time_point structure;  // the relations are there
  Clock::time_point counts;     // the row counts are there
  Catalog catalog;              // the last catalog with counts
};

void note(WorkerReply& reply, Clock::time_point at, Marks& marks) {
  if (auto* opened = std::get_if<db_client::ConnectionOpened>(&reply)) {
    marks.reply = marks.structure = at;
    if (!opened->row_counts_follow) {
      marks.counts = at;
    }
  } else if (std::holds_alternative<db_client::SqlFinished>(reply)) {
    marks.reply = at;
  } else if (auto* loaded = std::get_if<db_client::CatalogLoaded>(&reply)) {
    if (loaded->stage == db_client::CatalogStage::Structure) {
      marks.structure = at;
    } else {
      marks.counts = at;
      if (loaded->catalog) {
        marks.catalog = std::move(*loaded->catalog);
      }
    }
  }
}

// Sends `request` and folds replies as they arrive until none is outstanding.
Marks exchange(WorkerHandle& worker, db_client::WorkerRequest request, Clock::time_point& sent) {
  Marks marks;
  sent = Clock::now();
  worker.send(std::move(request));
  while (worker.outstanding() > 0) {
    for (WorkerReply& reply : worker.poll_drain()) {
      note(reply, Clock::now(), marks);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return marks;
}

// `request` sent as soon as the connect's structure has arrived, while its counts run: how
// long until its own reply (SqlFinished or ConnectionOpened) arrives.
double reply_during_counts(const ConnectionProfile& profile, db_client::WorkerRequest request) {
  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(db_client::OpenConnection{profile});
  bool opened = false;
  while (!opened) {
    for (WorkerReply& reply : worker.poll_drain()) {
      opened = opened || std::holds_alternative<db_client::ConnectionOpened>(reply);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const Clock::time_point sent = Clock::now();
  worker.send(std::move(request));
  Clock::time_point answered = sent;
  bool finished = false;
  while (worker.outstanding() > 0) {
    for (WorkerReply& reply : worker.poll_drain()) {
      if (!finished && (std::holds_alternative<db_client::SqlFinished>(reply) ||
                        std::holds_alternative<db_client::ConnectionOpened>(reply))) {
        finished = true;
        answered = Clock::now();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return seconds_since(sent, answered);
}

void print_counts(const Catalog& catalog) {
  int exact = 0;
  int estimated = 0;
  int unknown = 0;
  for (const auto& schema : catalog.schemas) {
    for (const auto& relation : schema.tables) {
      if (relation.is_view) {
        continue;
      }
      if (!relation.row_count) {
        ++unknown;
      } else if (relation.row_count_estimated) {
        ++estimated;
      } else {
        ++exact;
      }
    }
  }
  std::printf("  tables: %d exact, %d estimated, %d without a count\n", exact, estimated, unknown);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: big_catalog pg|mysql|sqlite big|wide [SQLITE_FILE]\n");
    return 2;
  }
  const std::string engine_name = argv[1];
  const Engine engine = engine_name == "pg"      ? Engine::Postgres
                        : engine_name == "mysql" ? Engine::Mysql
                                                 : Engine::Sqlite;
  const Shape& shape = std::string(argv[2]) == "wide" ? kWide : kBig;
  if (engine == Engine::Sqlite && argc < 4) {
    fail("sqlite needs the database file as third argument");
  }
  const ConnectionProfile profile = prepare(engine, shape, argc > 3 ? argv[3] : nullptr);

  // The server's own answer to the INSERT, on a connection of its own: the floor of the reply.
  double direct_best = 1e9;
  {
    LiveConnection direct = open_or_exit(profile);
    for (int run = 0; run < kRuns; ++run) {
      const Clock::time_point start = Clock::now();
      run_or_exit(direct, kInsertSql);
      direct_best = std::min(direct_best, seconds_since(start, Clock::now()));
    }
  }

  std::printf("%s %s (%d tables, %d of %ld rows), milliseconds:\n", engine_name.c_str(),
              shape.name, shape.tables, shape.big_tables, shape.big_rows);
  std::printf("  INSERT on its own connection: %.1f\n", direct_best * 1e3);
  for (int run = 0; run < kRuns; ++run) {
    WorkerHandle worker = WorkerHandle::spawn();
    Clock::time_point sent;
    const Marks opened = exchange(worker, db_client::OpenConnection{profile}, sent);
    const double structure = seconds_since(sent, opened.structure);
    const double counts = seconds_since(sent, opened.counts);
    const Marks inserted = exchange(worker, db_client::ExecuteSql{kInsertSql, profile.id, 1}, sent);
    std::printf(
        "  run %d: connect -> structure %.0f, -> all counts %.0f; INSERT -> reply %.1f, "
        "-> catalog structure %.0f, -> catalog counts %.0f\n",
        run + 1, structure * 1e3, counts * 1e3, seconds_since(sent, inserted.reply) * 1e3,
        seconds_since(sent, inserted.structure) * 1e3, seconds_since(sent, inserted.counts) * 1e3);
    if (run == kRuns - 1) {
      print_counts(inserted.catalog);
    }
  }
  std::printf("  INSERT sent while the connect's counts run -> reply %.1f\n",
              reply_during_counts(profile, db_client::ExecuteSql{kInsertSql, profile.id, 1}) * 1e3);
  std::printf("  connect again while the connect's counts run -> reply %.1f\n",
              reply_during_counts(profile, db_client::OpenConnection{profile}) * 1e3);
  return 0;
}
