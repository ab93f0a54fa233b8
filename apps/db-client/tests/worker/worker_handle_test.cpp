// The worker thread through its handle: one reply per request in order, the live-connection
// rules, catalog refreshes, table pages, cancellation and shutdown.
#include "worker/worker_handle.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace db_client {
namespace {

using ::testing::ElementsAre;

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

std::string outcome_text(const std::expected<QueryResult, std::string>& outcome) {
  if (!outcome) {
    return "error " + outcome.error();
  }
  if (!outcome->returned_rows) {
    return "affected " + std::to_string(outcome->affected_rows.value_or(0));
  }
  return std::to_string(outcome->rows.size()) + " rows";
}

std::string relation_count(const Catalog& catalog) {
  return catalog.schemas.empty() ? "no schema"
                                 : std::to_string(catalog.schemas[0].tables.size()) + " relations";
}

// One line per reply: its kind, the ids it carries and a short account of its outcome.
std::string describe(const WorkerReply& reply) {
  return std::visit(
      Overloaded{
          [](const ConnectionOpened& opened) {
            return "opened " + opened.profile_name + ", " + relation_count(opened.catalog);
          },
          [](const ConnectionFailed& failed) {
            return "failed " + failed.profile_name + ": " + failed.error;
          },
          [](const SqlFinished& finished) {
            return "sql " + std::to_string(finished.query_id) + ": " +
                   outcome_text(finished.outcome) +
                   (finished.catalog ? ", catalog " + relation_count(*finished.catalog) : "");
          },
          [](const TablePageLoaded& page) {
            return "page " + page.schema + "." + page.table + " @" +
                   std::to_string(page.page_offset) + ": " + outcome_text(page.outcome);
          },
      },
      reply);
}

std::vector<std::string> describe_all(const std::vector<WorkerReply>& replies) {
  std::vector<std::string> lines;
  for (const WorkerReply& reply : replies) {
    lines.push_back(describe(reply));
  }
  return lines;
}

ConnectionProfile named_sample(const char* name) {
  ConnectionProfile profile = sample_profile();
  profile.name = name;
  return profile;
}

TEST(WorkerHandle, AnswersEveryRequestOnceInOrder) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  ConnectionProfile broken = new_profile("broken", Engine::Sqlite);
  worker.send(ExecuteSql{"SELECT 1", sample.id, 1});
  worker.send(OpenConnection{sample});
  worker.send(ExecuteSql{"SELECT * FROM tracks", sample.id, 2});
  worker.send(FetchTablePage{"main", "tracks", sample.id, 10, 0});
  worker.send(ExecuteSql{"SELECT 1; SELECT 2", sample.id, 3});
  worker.send(OpenConnection{broken});
  worker.send(ExecuteSql{"SELECT 1", sample.id, 4});
  worker.send(FetchTablePage{"main", "tracks", sample.id, 10, 0});
  EXPECT_EQ(worker.outstanding(), 8u);

  EXPECT_THAT(
      describe_all(worker.blocking_drain()),
      ElementsAre("sql 1: error No live connection", "opened shop, 7 relations", "sql 2: 15 rows",
                  "page main.tracks @0: 10 rows", "sql 3: error Multiple statements provided",
                  "failed broken: SQLite connection has no file path",
                  "sql 4: error No live connection",
                  "page main.tracks @0: error No live connection"));
  EXPECT_EQ(worker.outstanding(), 0u);
}

TEST(WorkerHandle, ReloadsTheCatalogOnlyAfterStatementsWithoutRows) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  worker.send(OpenConnection{sample});
  worker.send(ExecuteSql{"INSERT INTO genres (name) VALUES ('Folk')", sample.id, 1});
  worker.send(ExecuteSql{"SELECT * FROM genres", sample.id, 2});
  worker.send(ExecuteSql{"CREATE TABLE playlists (id INTEGER PRIMARY KEY)", sample.id, 3});
  worker.send(ExecuteSql{"INSERT INTO nowhere VALUES (1)", sample.id, 4});
  const std::vector<WorkerReply> replies = worker.blocking_drain();
  EXPECT_THAT(describe_all(replies),
              ElementsAre("opened shop, 7 relations", "sql 1: affected 1, catalog 7 relations",
                          "sql 2: 7 rows", "sql 3: affected 0, catalog 8 relations",
                          "sql 4: error no such table: nowhere"));
  // The refreshed catalog is read after the statement: it counts the new genre.
  const auto& inserted = std::get<SqlFinished>(replies[1]);
  ASSERT_TRUE(inserted.catalog);
  const CatalogRelation* genres = find_relation(*inserted.catalog, "main", "genres");
  ASSERT_NE(genres, nullptr);
  EXPECT_EQ(genres->row_count, 7u);
}

TEST(WorkerHandle, TablePagesQuoteNamesAndKeepTheirWindow) {
  WorkerHandle worker = WorkerHandle::spawn();
  ConnectionProfile memory = new_profile("scratch", Engine::Sqlite);
  memory.file_path = ":memory:";
  worker.send(OpenConnection{memory});
  worker.send(ExecuteSql{R"(CREATE TABLE "say ""hi""" (n INTEGER))", memory.id, 1});
  worker.send(
      ExecuteSql{R"(INSERT INTO "say ""hi""" VALUES (1), (2), (3), (4), (5))", memory.id, 2});
  worker.send(FetchTablePage{"main", "say \"hi\"", memory.id, 2, 3});
  const std::vector<WorkerReply> replies = worker.blocking_drain();
  ASSERT_EQ(replies.size(), 4u);
  const auto& page = std::get<TablePageLoaded>(replies[3]);
  ASSERT_TRUE(page.outcome) << page.outcome.error();
  EXPECT_EQ(page.schema, "main");
  EXPECT_EQ(page.table, "say \"hi\"");
  EXPECT_EQ(page.connection_id, memory.id);
  EXPECT_EQ(page.page_offset, 3u);
  EXPECT_EQ(page.outcome->rows, (std::vector<ResultRow>{{std::int64_t{4}}, {std::int64_t{5}}}));
}

TEST(WorkerHandle, CancelInterruptsTheRunningStatementOnce) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  worker.send(OpenConnection{sample});
  worker.send(ExecuteSql{
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000000000) "
      "SELECT count(*) FROM n",
      sample.id, 1});
  // The statement runs for minutes unless interrupted; the slot holds its target from just
  // before it starts until it ends, so this loop ends once the worker has reached it.
  while (!worker.cancel(sample.id, 1)) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(worker.cancel(sample.id, 1));
  EXPECT_THAT(describe_all(worker.blocking_drain()),
              ElementsAre("opened shop, 7 relations", "sql 1: error interrupted"));
}

TEST(WorkerHandle, CancelAfterTheStatementFinishedDoesNothing) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  worker.send(OpenConnection{sample});
  worker.send(ExecuteSql{"SELECT count(*) FROM albums", sample.id, 1});
  EXPECT_EQ(worker.blocking_drain().size(), 2u);
  EXPECT_FALSE(worker.cancel(sample.id, 1));
  worker.send(ExecuteSql{"SELECT count(*) FROM artists", sample.id, 2});
  EXPECT_THAT(describe_all(worker.blocking_drain()), ElementsAre("sql 2: 1 rows"));
}

TEST(WorkerHandle, PollDrainTakesWhatHasArrived) {
  WorkerHandle worker = WorkerHandle::spawn();
  EXPECT_TRUE(worker.poll_drain().empty());
  worker.send(OpenConnection{named_sample("shop")});
  std::vector<WorkerReply> replies;
  while (replies.empty()) {
    replies = worker.poll_drain();
    std::this_thread::yield();
  }
  EXPECT_THAT(describe_all(replies), ElementsAre("opened shop, 7 relations"));
  EXPECT_EQ(worker.outstanding(), 0u);
}

// Threads of this process whose name is "db-worker".
int worker_threads() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/task";
    return -1;
  }
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "db-worker") {
      ++count;
    }
  }
  closedir(tasks);
  return count;
}

TEST(WorkerHandle, DroppingTheHandleJoinsTheNamedThread) {
  const int before = worker_threads();
  {
    WorkerHandle worker = WorkerHandle::spawn();
    worker.send(OpenConnection{named_sample("shop")});
    EXPECT_EQ(worker.blocking_drain().size(), 1u);
    EXPECT_EQ(worker_threads(), before + 1);
  }
  EXPECT_EQ(worker_threads(), before);
}

TEST(WorkerProtocol, PageStatementQuotesAndDoublesTheQuoteCharacter) {
  const struct {
    char quote;
    const char* schema;
    const char* table;
    std::uint64_t size;
    std::uint64_t offset;
    const char* expected;
  } cases[] = {
      {'"', "main", "tracks", 100, 0, R"(SELECT * FROM "main"."tracks" LIMIT 100 OFFSET 0)"},
      {'"', "public", "say \"hi\"", 100, 0,
       R"(SELECT * FROM "public"."say ""hi""" LIMIT 100 OFFSET 0)"},
      {'`', "shop", "we`ird", 100, 200, "SELECT * FROM `shop`.`we``ird` LIMIT 100 OFFSET 200"},
      {'`', "a\"b", "c", 18446744073709551615u, 5,
       "SELECT * FROM `a\"b`.`c` LIMIT 18446744073709551615 OFFSET 5"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(table_page_sql(test_case.quote, test_case.schema, test_case.table, test_case.size,
                             test_case.offset),
              test_case.expected);
  }
}

}  // namespace
}  // namespace db_client
