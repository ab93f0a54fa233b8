// The worker thread through its handle: one reply per request in order (plus the catalog
// steps they announce), the live-connection rules, catalog refreshes, table pages,
// cancellation and shutdown.
#include "worker/worker_handle.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace db_client {
namespace {

using ::testing::ElementsAre;

// Overloaded lets std::visit take one lambda per reply kind: the using-declaration pulls every
// lambda's operator() into one overload set, so each alternative of WorkerReply picks the lambda
// whose parameter matches it.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Deduction guide so that Overloaded{lambda, lambda, ...} deduces Handlers from the lambdas
// themselves, whose types cannot be named.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Reduces an outcome to one of three shapes: "error " plus the message, "affected N" for a
// statement that returned no rows (0 when no count came back), or "N rows"; an INSERT reads
// "affected 1" and a SELECT of genres reads "7 rows".
std::string outcome_text(const std::expected<QueryResult, std::string>& outcome) {
  if (!outcome) {
    return "error " + outcome.error();
  }
  // Decided by returned_rows, not by rows.size(), so a SELECT matching nothing still reads "0
  // rows" rather than "affected 0".
  if (!outcome->returned_rows) {
    return "affected " + std::to_string(outcome->affected_rows.value_or(0));
  }
  return std::to_string(outcome->rows.size()) + " rows";
}

// Counts only the first schema's tables; a catalog with no schema reads "no schema" instead of
// indexing an empty vector.
std::string relation_count(const Catalog& catalog) {
  return catalog.schemas.empty() ? "no schema"
                                 : std::to_string(catalog.schemas[0].tables.size()) + " relations";
}

// One line per reply: its kind, the ids it carries and a short account of its outcome.
std::string describe(const WorkerReply& reply) {
  // These lines are exactly what the ElementsAre expectations below compare against, so any change
  // to a format here changes every expected string in the tests.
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
                   (finished.catalog_follows ? ", catalog follows" : "");
          },
          [](const CatalogLoaded& loaded) {
            // Stage name, then either the relation count or " failed: " with the error, then ",
            // counts follow" when this structure announces a RowCounts step still to come.
            return std::string(loaded.stage == CatalogStage::Structure ? "structure" : "counts") +
                   (loaded.catalog ? ": " + relation_count(*loaded.catalog)
                                   : " failed: " + loaded.catalog.error()) +
                   (loaded.row_counts_follow ? ", counts follow" : "");
          },
          [](const TablePageLoaded& page) {
            return "page " + page.schema + "." + page.table + " @" +
                   std::to_string(page.page_offset) + ": " + outcome_text(page.outcome);
          },
          [](const RowsExported& exported) {
            return "export " + std::to_string(exported.rows) + " rows: " + exported.error;
          },
          [](const TableRowsCounted& counted) {
            // A row count reads as its number or, when counting failed, as the error text.
            return "count: " + (counted.count ? std::to_string(*counted.count) : counted.count.error());
          },
          [](const TableEditsApplied& applied) {
            // Applied edits read as the outcome's number or, on failure, the error's message.
            return "applied: " + (applied.outcome ? std::to_string(*applied.outcome)
                                                  : applied.outcome.error().message);
          },
      },
      reply);
}

// Keeps every reply, RowCounts steps included, so a test using it must expect those steps at a
// fixed place, which holds only when nothing else is waiting in the worker.
std::vector<std::string> describe_all(const std::vector<WorkerReply>& replies) {
  std::vector<std::string> lines;
  for (const WorkerReply& reply : replies) {
    lines.push_back(describe(reply));
  }
  return lines;
}

// True only for a CatalogLoaded in the RowCounts stage; Structure steps and every other reply kind
// are false.
bool is_row_counts(const WorkerReply& reply) {
  const auto* loaded = std::get_if<CatalogLoaded>(&reply);
  return loaded != nullptr && loaded->stage == CatalogStage::RowCounts;
}

// The replies but the RowCounts steps, which are sent whenever the worker has no request
// waiting and so fall between the others as the threads happen to run.
std::vector<std::string> describe_requested(const std::vector<WorkerReply>& replies) {
  std::vector<std::string> lines;
  for (const WorkerReply& reply : replies) {
    if (!is_row_counts(reply)) {
      lines.push_back(describe(reply));
    }
  }
  return lines;
}

// Casts because std::ranges::count_if returns the range's signed difference type.
std::size_t row_counts_replies(const std::vector<WorkerReply>& replies) {
  return static_cast<std::size_t>(std::ranges::count_if(replies, is_row_counts));
}

// A copy of sample_profile under a fixed name, so the "opened ..." lines carry a known name such
// as "shop".
ConnectionProfile named_sample(const char* name) {
  ConnectionProfile profile = sample_profile();
  profile.name = name;
  return profile;
}

// All eight requests are queued before any reply is read, so the order of the replies is the
// worker's own: one reply per request, in send order.
TEST(WorkerHandle, AnswersEveryRequestOnceInOrder) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  ConnectionProfile broken = new_profile("broken", Engine::Sqlite);
  worker.send(ExecuteSql{"SELECT 1", sample.id, 1});
  worker.send(OpenConnection{sample});
  worker.send(ExecuteSql{"SELECT * FROM tracks", sample.id, 2});
  worker.send(FetchTablePage{{"main", "tracks"}, sample.id, 10, 0});
  // Two statements in one text are refused as a whole rather than run one by one.
  worker.send(ExecuteSql{"SELECT 1; SELECT 2", sample.id, 3});
  worker.send(OpenConnection{broken});
  worker.send(ExecuteSql{"SELECT 1", sample.id, 4});
  worker.send(FetchTablePage{{"main", "tracks"}, sample.id, 10, 0});
  // outstanding() counts requests sent and not yet answered: all eight here, since nothing has
  // been drained.
  EXPECT_EQ(worker.outstanding(), 8u);

  // Per the expectations below, a statement sent before the open, or for the shop connection after
  // the failed open of "broken", finds no live connection.
  const std::vector<WorkerReply> replies = worker.blocking_drain();
  EXPECT_THAT(
      describe_requested(replies),
      ElementsAre("sql 1: error No live connection", "opened shop, 7 relations", "sql 2: 15 rows",
                  "page main.tracks @0: 10 rows", "sql 3: error Multiple statements provided",
                  "failed broken: SQLite connection has no file path",
                  "sql 4: error No live connection",
                  "page main.tracks @0: error No live connection"));
  // The open announced its counts: they arrive, counted or (once the connection is gone)
  // as a failure, and the blocking drain waited for them.
  EXPECT_EQ(row_counts_replies(replies), 1u);
  // blocking_drain also waited for the announced counts, so nothing is owed afterwards.
  EXPECT_EQ(worker.outstanding(), 0u);
}

// Only the statements that return no rows (the INSERT and the CREATE) bring a Structure step and
// then its counts; the SELECT and the failing INSERT bring their reply alone, and the CREATE
// raises the relations from 7 to 8.
TEST(WorkerHandle, ReloadsTheCatalogOnlyAfterStatementsWithoutRows) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  worker.send(OpenConnection{sample});
  EXPECT_THAT(describe_all(worker.blocking_drain()),
              ElementsAre("opened shop, 7 relations", "counts: 7 relations"));

  const struct {
    const char* sql;
    std::vector<std::string> expected;
  } cases[] = {
      {"INSERT INTO genres (name) VALUES ('Folk')",
       {"sql 1: affected 1, catalog follows", "structure: 7 relations, counts follow",
        "counts: 7 relations"}},
      {"SELECT * FROM genres", {"sql 2: 7 rows"}},
      {"CREATE TABLE playlists (id INTEGER PRIMARY KEY)",
       {"sql 3: affected 0, catalog follows", "structure: 8 relations, counts follow",
        "counts: 8 relations"}},
      {"INSERT INTO nowhere VALUES (1)", {"sql 4: error no such table: nowhere"}},
  };
  // Ids run 1..4 in case order, matching the "sql N" prefixes in the expected lines.
  std::uint64_t query_id = 0;
  for (const auto& test_case : cases) {
    worker.send(ExecuteSql{test_case.sql, sample.id, ++query_id});
    // Draining after every send leaves nothing else queued, so the counts steps land at a fixed
    // place and describe_all's exact lists hold.
    EXPECT_THAT(describe_all(worker.blocking_drain()), ::testing::ElementsAreArray(test_case.expected))
        << test_case.sql;
    EXPECT_EQ(worker.outstanding(), 0u);
  }
}

// The open's two replies are expected to share one catalog id: ConnectionOpened and then its
// counts.
TEST(WorkerHandle, AStatementsReplyComesBeforeItsCatalogAndTheCountsLast) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  worker.send(OpenConnection{sample});
  const std::vector<WorkerReply> opened = worker.blocking_drain();
  ASSERT_EQ(opened.size(), 2u);
  const std::uint64_t opened_id = std::get<ConnectionOpened>(opened[0]).catalog_id;
  EXPECT_EQ(std::get<CatalogLoaded>(opened[1]).catalog_id, opened_id);
  // The structure carries no counts; its counts step does.
  const CatalogRelation* unopened = find_relation(std::get<ConnectionOpened>(opened[0]).catalog,
                                                  "main", "genres");
  ASSERT_NE(unopened, nullptr);
  // The structure step leaves row_count unset; numbers only arrive in the RowCounts step.
  EXPECT_EQ(unopened->row_count, std::nullopt);

  worker.send(ExecuteSql{"INSERT INTO genres (name) VALUES ('Folk')", sample.id, 1});
  EXPECT_EQ(worker.outstanding(), 1u);
  const std::vector<WorkerReply> replies = worker.blocking_drain();
  ASSERT_EQ(replies.size(), 3u);
  const auto& finished = std::get<SqlFinished>(replies[0]);
  EXPECT_TRUE(finished.catalog_follows);
  const auto& structure = std::get<CatalogLoaded>(replies[1]);
  const auto& counts = std::get<CatalogLoaded>(replies[2]);
  EXPECT_EQ(structure.stage, CatalogStage::Structure);
  EXPECT_EQ(counts.stage, CatalogStage::RowCounts);
  EXPECT_EQ(structure.connection_id, sample.id);
  EXPECT_EQ(counts.connection_id, sample.id);
  // A refresh takes a newer catalog id than the open's, and its counts reuse the refresh's id,
  // which is how the two steps are paired.
  EXPECT_GT(structure.catalog_id, opened_id);
  EXPECT_EQ(counts.catalog_id, structure.catalog_id);
  ASSERT_TRUE(structure.catalog && counts.catalog);
  const CatalogRelation* before = find_relation(*structure.catalog, "main", "genres");
  const CatalogRelation* after = find_relation(*counts.catalog, "main", "genres");
  ASSERT_TRUE(before != nullptr && after != nullptr);
  EXPECT_EQ(before->row_count, std::nullopt);
  // Counted after the statement: the new genre is in; SQLite counts are exact.
  EXPECT_EQ(after->row_count, 7u);
  EXPECT_FALSE(after->row_count_estimated);
}

// Five CREATEs are queued behind the open on a fresh ":memory:" database, so counts owed for older
// structures can be folded into fewer replies.
TEST(WorkerHandle, OwedCountsAreOneReplyForTheNewestStructure) {
  WorkerHandle worker = WorkerHandle::spawn();
  ConnectionProfile memory = new_profile("scratch", Engine::Sqlite);
  memory.file_path = ":memory:";
  worker.send(OpenConnection{memory});
  for (std::uint64_t query_id = 1; query_id <= 5; ++query_id) {
    worker.send(ExecuteSql{"CREATE TABLE t" + std::to_string(query_id) + " (n INTEGER)",
                           memory.id, query_id});
  }
  const std::vector<WorkerReply> replies = worker.blocking_drain();
  EXPECT_EQ(worker.outstanding(), 0u);
  // Every counts reply names the newest structure sent before it; the last reply of all is
  // the counts of the final structure (all five tables, each counted).
  std::uint64_t newest = 0;
  // Structure steps seen; expected to be five, one per CREATE.
  std::size_t structures = 0;
  // newest follows the latest catalog id seen, from ConnectionOpened or a Structure step; every
  // counts reply must carry exactly that id.
  for (const WorkerReply& reply : replies) {
    if (const auto* opened = std::get_if<ConnectionOpened>(&reply)) {
      newest = opened->catalog_id;
    } else if (const auto* loaded = std::get_if<CatalogLoaded>(&reply)) {
      if (loaded->stage == CatalogStage::Structure) {
        newest = loaded->catalog_id;
        ++structures;
      } else {
        EXPECT_EQ(loaded->catalog_id, newest);
      }
    }
  }
  EXPECT_EQ(structures, 5u);
  // At least one counts reply, not five: earlier owed counts may have been replaced by later ones.
  EXPECT_GE(row_counts_replies(replies), 1u);
  ASSERT_TRUE(is_row_counts(replies.back()));
  const auto& last = std::get<CatalogLoaded>(replies.back());
  ASSERT_TRUE(last.catalog);
  ASSERT_EQ(last.catalog->schemas.size(), 1u);
  ASSERT_EQ(last.catalog->schemas[0].tables.size(), 5u);
  for (const CatalogRelation& table : last.catalog->schemas[0].tables) {
    // Every table was just created and holds no row, so each counted value is 0, never unset.
    EXPECT_EQ(table.row_count, 0u) << table.name;
  }
}

// The table name holds double quotes, which the page statement must double to address the table.
TEST(WorkerHandle, TablePagesQuoteNamesAndKeepTheirWindow) {
  WorkerHandle worker = WorkerHandle::spawn();
  ConnectionProfile memory = new_profile("scratch", Engine::Sqlite);
  memory.file_path = ":memory:";
  worker.send(OpenConnection{memory});
  worker.send(ExecuteSql{R"(CREATE TABLE "say ""hi""" (n INTEGER))", memory.id, 1});
  worker.send(
      ExecuteSql{R"(INSERT INTO "say ""hi""" VALUES (1), (2), (3), (4), (5))", memory.id, 2});
  // Page size 2 at offset 3 over the five rows 1..5 skips 1, 2 and 3 and returns 4 and 5.
  worker.send(FetchTablePage{{"main", "say \"hi\""}, memory.id, 2, 3});
  const std::vector<WorkerReply> replies = worker.blocking_drain();
  // Opened, statement, structure and counts replies come before or around the page, so its reply
  // is looked up by kind rather than position.
  const auto found = std::ranges::find_if(replies, [](const WorkerReply& reply) {
    return std::holds_alternative<TablePageLoaded>(reply);
  });
  ASSERT_NE(found, replies.end());
  const auto& page = std::get<TablePageLoaded>(*found);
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
  // A recursive count up to two billion keeps the worker busy long enough for the cancel below to
  // find it running.
  worker.send(ExecuteSql{
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000000000) "
      "SELECT count(*) FROM n",
      sample.id, 1});
  // The statement runs for minutes unless interrupted; the slot holds its target from just
  // before it starts until it ends, so this loop ends once the worker has reached it.
  while (!worker.cancel(sample.id, 1)) {
    std::this_thread::yield();
  }
  // The first cancel that succeeded used up the target, so a second one for the same statement
  // reports nothing to interrupt.
  EXPECT_FALSE(worker.cancel(sample.id, 1));
  EXPECT_THAT(describe_requested(worker.blocking_drain()),
              ElementsAre("opened shop, 7 relations", "sql 1: error interrupted"));
}

TEST(WorkerHandle, CancelAfterTheStatementFinishedDoesNothing) {
  WorkerHandle worker = WorkerHandle::spawn();
  const ConnectionProfile sample = named_sample("shop");
  worker.send(OpenConnection{sample});
  worker.send(ExecuteSql{"SELECT count(*) FROM albums", sample.id, 1});
  // Drained before cancelling, so the statement is certainly over when cancel is called.
  EXPECT_EQ(worker.blocking_drain().size(), 3u);  // opened, its counts, the statement
  EXPECT_FALSE(worker.cancel(sample.id, 1));
  worker.send(ExecuteSql{"SELECT count(*) FROM artists", sample.id, 2});
  // The stale cancel left nothing behind: the next statement runs normally.
  EXPECT_THAT(describe_all(worker.blocking_drain()), ElementsAre("sql 2: 1 rows"));
}

TEST(WorkerHandle, PollDrainTakesWhatHasArrived) {
  WorkerHandle worker = WorkerHandle::spawn();
  // poll_drain does not wait: before any request it returns nothing.
  EXPECT_TRUE(worker.poll_drain().empty());
  worker.send(OpenConnection{named_sample("shop")});
  std::vector<WorkerReply> replies;
  // Spins, yielding to the worker thread, until the first reply has arrived.
  while (replies.empty()) {
    replies = worker.poll_drain();
    std::this_thread::yield();
  }
  // The open's reply announced its counts: until they arrive they are outstanding.
  EXPECT_EQ(describe(replies[0]), "opened shop, 7 relations");
  // Appends later polls to what already arrived until the counts reply is in as well.
  while (replies.size() < 2) {
    std::ranges::move(worker.poll_drain(), std::back_inserter(replies));
    std::this_thread::yield();
  }
  EXPECT_THAT(describe_all(replies), ElementsAre("opened shop, 7 relations", "counts: 7 relations"));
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
    // Skips the "." and ".." entries, which are not threads.
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    // getline drops the trailing newline that comm ends with, so the name compares exactly.
    if (std::getline(comm, name) && name == "db-worker") {
      ++count;
    }
  }
  closedir(tasks);
  return count;
}

// Counts before and after instead of assuming zero, since other worker threads may already exist
// in this process.
TEST(WorkerHandle, DroppingTheHandleJoinsTheNamedThread) {
  const int before = worker_threads();
  {
    WorkerHandle worker = WorkerHandle::spawn();
    worker.send(OpenConnection{named_sample("shop")});
    // Draining first ensures the thread is up and idle when the handle goes out of scope.
    EXPECT_EQ(worker.blocking_drain().size(), 2u);
    EXPECT_EQ(worker_threads(), before + 1);
  }
  // The handle's destructor has joined its thread: the count is back where it began.
  EXPECT_EQ(worker_threads(), before);
}

// Per the cases below, table_page_sql quotes every name by doubling the engine's quote character,
// treats the order column strictly as a name, appends key columns as tie breakers without
// repeating the order column, and wraps the filter in parentheses followed by a newline, so a
// trailing line comment cannot swallow the closing parenthesis.
TEST(WorkerProtocol, TableStatementsQuoteNamesAndKeepTheFilterInsideItsParentheses) {
  const struct {
    const char* name;
    char quote;
    TableQuery table;
    std::uint64_t size;
    std::uint64_t offset;
    const char* expected;
  } cases[] = {
      {"plain", '"', {"main", "tracks"}, 100, 0,
       R"(SELECT * FROM "main"."tracks" LIMIT 100 OFFSET 0)"},
      {"quote in a name", '"', {"public", "say \"hi\""}, 100, 0,
       R"(SELECT * FROM "public"."say ""hi""" LIMIT 100 OFFSET 0)"},
      {"backtick in a name", '`', {"shop", "we`ird"}, 100, 200,
       "SELECT * FROM `shop`.`we``ird` LIMIT 100 OFFSET 200"},
      {"largest numbers", '`', {"a\"b", "c"}, 18446744073709551615u, 5,
       "SELECT * FROM `a\"b`.`c` LIMIT 18446744073709551615 OFFSET 5"},
      {"order by a quoted column", '"', {"main", "t", TableOrder{"na\"me", false}}, 100, 100,
       R"(SELECT * FROM "main"."t" ORDER BY "na""me" LIMIT 100 OFFSET 100)"},
      {"an order is a name, never SQL", '`',
       {"shop", "t", TableOrder{"x`; DROP TABLE t; --", true}}, 10, 0,
       "SELECT * FROM `shop`.`t` ORDER BY `x``; DROP TABLE t; --` DESC LIMIT 10 OFFSET 0"},
      {"the key breaks ties after the order", '"',
       {"main", "t", TableOrder{"rating", true}, "", {"id"}}, 10, 0,
       R"(SELECT * FROM "main"."t" ORDER BY "rating" DESC, "id" LIMIT 10 OFFSET 0)"},
      {"the key alone orders, named once", '"',
       {"main", "t", TableOrder{"a", false}, "", {"a", "b"}}, 10, 0,
       R"(SELECT * FROM "main"."t" ORDER BY "a", "b" LIMIT 10 OFFSET 0)"},
      {"filter before the order; a line comment ends inside", '"',
       {"main", "t", TableOrder{"id", false}, "rating > 4 -- good ones", {}}, 10, 20,
       "SELECT * FROM \"main\".\"t\" WHERE (rating > 4 -- good ones\n) ORDER BY \"id\" LIMIT 10 "
       "OFFSET 20"},
  };
  // Each case's name is printed on mismatch to show which case failed.
  for (const auto& test_case : cases) {
    EXPECT_EQ(table_page_sql(test_case.quote, test_case.table, test_case.size, test_case.offset),
              test_case.expected)
        << test_case.name;
  }
  // The count statement keeps the filter inside the same parentheses and newline, but drops the
  // order, the key and paging.
  EXPECT_EQ(table_count_sql('`', {"shop", "t", TableOrder{"id", true}, "name LIKE 'N%'", {"id"}}),
            "SELECT COUNT(*) FROM `shop`.`t` WHERE (name LIKE 'N%'\n)");
}

}  // namespace
}  // namespace db_client
