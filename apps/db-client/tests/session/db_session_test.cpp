// DbSession: connecting, the profile list following the document, table selection, and the
// folding of connection, catalog and page replies (accepted or dropped by identity).
#include "session/db_session.h"

#include "table_window_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace db_client {
namespace {

// Merges the given lambdas into one visitor; the deduction guide below lets the braced form deduce
// the handler types.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Applies replies the way the frame sync does, for the replies this module folds.
void apply_all(DbSession& session, std::vector<WorkerReply> replies) {
  for (WorkerReply& reply : replies) {
    // std::visit needs a handler for every WorkerReply alternative, so a new alternative will not
    // compile here until a handler is added; RowsExported and TableEditsApplied are deliberately
    // ignored.
    std::visit(
        Overloaded{
            [&](ConnectionOpened& opened) { session.apply_connection_opened(std::move(opened)); },
            [&](ConnectionFailed& failed) { session.apply_connection_failed(std::move(failed)); },
            [&](TablePageLoaded& page) { session.apply_table_page_loaded(std::move(page)); },
            [&](CatalogLoaded& loaded) { session.apply_catalog_loaded(std::move(loaded)); },
            [&](SqlFinished& finished) { session.apply_statement_state(finished); },
            [&](TableRowsCounted& counted) { session.apply_table_rows_counted(std::move(counted)); },
            [](RowsExported&) {},       // the workspace's, not the session's
            [](TableEditsApplied&) {},  // the workspace's too
        },
        reply);
  }
}

// A SQLite profile pointed at a file; tests pass a path that does not exist, or an empty one, to
// provoke a failing open.
ConnectionProfile file_profile(const char* name, const char* path) {
  ConnectionProfile profile = new_profile(name, Engine::Sqlite);
  profile.file_path = path;
  return profile;
}

// Profiles as the shared document gives them: no passwords, nothing connected.
std::vector<ConnectionProfile> as_in_document(std::vector<ConnectionProfile> profiles) {
  // Both fields are cleared so tests can check that the session refills passwords it remembers and
  // keeps the live connected mark itself.
  for (ConnectionProfile& profile : profiles) {
    profile.password.clear();
    profile.connected = false;
  }
  return profiles;
}

// A relation with only a name and the view flag, and no columns.
CatalogRelation relation(const char* name, bool is_view) {
  CatalogRelation relation;
  relation.name = name;
  relation.is_view = is_view;
  return relation;
}

// One column "n" and one row holding `value`, so two pages compare equal only when their values
// match; page_of(7) differs from page_of(1).
QueryResult page_of(std::int64_t value) {
  QueryResult result;
  result.columns = {"n"};
  result.rows = {{value}};
  result.returned_rows = true;
  return result;
}

// A session with one active, connected profile "shop" and the table main.tracks selected, as
// after a connect; nothing is sent to the worker.
class ConnectedSession : public ::testing::Test {
 protected:
  // State is set field by field rather than through connect(), so the worker is never asked
  // anything; each test sets further fields it relies on.
  void SetUp() override {
    session_.profiles = {file_profile("shop", "/nonexistent/shop.db")};
    session_.connected = true;
    session_.selected_table = TableRef{"main", "tracks"};
  }
  // The id of profiles[0]; it names "shop" only while SetUp's list is in place.
  const ProfileId& shop() const { return session_.profiles[0].id; }

  DbSession session_;
};

TEST_F(ConnectedSession, FoldsEachReplyOnlyForTheActiveProfile) {
  Catalog catalog;
  // The view comes before the table, so an accepted open must skip it and select main.albums.
  append_relation(catalog, "main", relation("v", true));
  append_relation(catalog, "main", relation("albums", false));
  // A random id stands for a profile that is not in the list.
  const ProfileId other = ProfileId::random();

  struct Case {
    const char* name;
    WorkerReply reply;
    bool connected;
    Status status;
    std::optional<TableRef> selected;
  };
  // The state right after connect() for "shop", then the reply.
  const auto after = [&](const WorkerReply& reply) {
    session_.connected = false;
    session_.profiles[0].connected = false;
    session_.status = StatusWorking{"Connecting to shop…"};
    session_.selected_table = TableRef{"main", "tracks"};
    session_.catalog = Catalog{};
    apply_all(session_, {reply});
  };
  // Only replies carrying shop's id take effect: an open connects and selects the first table, a
  // failure shows its error and clears the selection; the others leave the Working status and
  // main.tracks as they were.
  const Case cases[] = {
      {"opened", ConnectionOpened{"shop", catalog, shop()}, true,
       StatusInformation{"Connected to shop"}, TableRef{"main", "albums"}},
      {"opened for another profile", ConnectionOpened{"old", catalog, other}, false,
       StatusWorking{"Connecting to shop…"}, TableRef{"main", "tracks"}},
      {"failed", ConnectionFailed{"shop", "unable to open database file", shop()}, false,
       StatusError{"unable to open database file"}, std::nullopt},
      {"failed for another profile", ConnectionFailed{"old", "boom", other}, false,
       StatusWorking{"Connecting to shop…"}, TableRef{"main", "tracks"}},
  };
  for (const Case& test_case : cases) {
    // Adds the case name to every failure message inside this iteration.
    SCOPED_TRACE(test_case.name);
    after(test_case.reply);
    EXPECT_EQ(session_.connected, test_case.connected);
    EXPECT_EQ(session_.profiles[0].connected, test_case.connected);
    EXPECT_EQ(session_.status, test_case.status);
    EXPECT_EQ(session_.selected_table, test_case.selected);
  }
}

TEST_F(ConnectedSession, SampleConnectsWithoutAMessage) {
  // The sample replaces "shop"; shop() is not used after this point.
  session_.profiles = {sample_profile()};
  session_.profiles[0].connected = false;
  session_.status = StatusWorking{"Connecting to Sample · chinook…"};
  apply_all(session_, {ConnectionOpened{"Sample · chinook", Catalog{}, session_.profiles[0].id}});
  EXPECT_TRUE(session_.connected);
  EXPECT_TRUE(session_.profiles[0].connected);
  // Unlike the "opened" case above, a successful open of the sample ends Idle instead of showing a
  // "Connected to" message.
  EXPECT_EQ(session_.status, Status(StatusIdle{}));
}

TEST_F(ConnectedSession, TablePageAppliesOnlyToTheRequestInFlight) {
  struct Case {
    const char* name;
    TablePageLoaded reply;
    std::optional<QueryResult> page;
    std::uint64_t generation;
    Status status;
  };
  // The status before each reply; a case expecting it means the reply left the status alone.
  const Status unchanged = StatusInformation{"Connected to shop"};
  const auto reply = [&](std::expected<QueryResult, std::string> outcome, const char* schema,
                         const char* table, ProfileId profile, std::uint64_t request_id) {
    TablePageLoaded loaded{std::move(outcome), schema, table, profile, 0};
    // request_id is set after construction, so the fifth constructor argument stays 0.
    loaded.request_id = request_id;
    return loaded;
  };
  // The in-flight request is 5 for main.tracks of shop: only the first case matches on all four
  // and replaces page_of(1), moving the generation from 0 to 1; a matching failure keeps the page
  // and shows the error; request 4, another table, schema or profile is dropped silently.
  const Case cases[] = {
      {"accepted", reply(page_of(7), "main", "tracks", shop(), 5), page_of(7), 1, unchanged},
      {"failure keeps the old page",
       reply(std::unexpected("no such table: main.tracks"), "main", "tracks", shop(), 5),
       page_of(1), 0, StatusError{"no such table: main.tracks"}},
      {"another table", reply(page_of(7), "main", "albums", shop(), 5), page_of(1), 0, unchanged},
      {"another schema", reply(page_of(7), "temp", "tracks", shop(), 5), page_of(1), 0, unchanged},
      {"an older request", reply(page_of(7), "main", "tracks", shop(), 4), page_of(1), 0,
       unchanged},
      {"another profile", reply(page_of(7), "main", "tracks", ProfileId::random(), 5), page_of(1),
       0, unchanged},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    session_.table_page = page_of(1);
    session_.table_page_generation = 0;
    // The request id 5 here is what each reply's request_id is matched against.
    session_.page_request = PageRequest{5, 0, PagePlacement::Replace, false};
    session_.status = unchanged;
    apply_all(session_, {test_case.reply});
    EXPECT_EQ(session_.table_page, test_case.page);
    EXPECT_EQ(session_.table_page_generation, test_case.generation);
    EXPECT_EQ(session_.status, test_case.status);
  }
}

TEST(DbSession, ConnectSendsTheRememberedPasswordTheDocumentLacks) {
  // The password is typed into the profile but cleared by as_in_document, as the shared document
  // would carry it.
  DbSession session;
  ConnectionProfile server = new_profile("warehouse", Engine::Postgres);
  server.password = "typed in the dialog";
  session.sync_profiles(as_in_document({server}));
  // Asserted, since the checks below only mean something if the list starts without the password.
  ASSERT_TRUE(session.profiles[0].password.empty());

  session.remember_password(server.id, "s3cret");
  // The password goes only into the copy sent to the worker; the listed profile still has none.
  const std::optional<ConnectionProfile> sent = session.profile_to_connect();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->password, "s3cret");
  EXPECT_TRUE(session.profiles[0].password.empty());

  // A later sync fills the list from the remembered passwords as well.
  session.sync_profiles(as_in_document({server}));
  EXPECT_EQ(session.profiles[0].password, "s3cret");

  // Remembering an empty password forgets it, so the next profile to connect carries none.
  session.remember_password(server.id, "");
  session.sync_profiles(as_in_document({server}));
  EXPECT_TRUE(session.profile_to_connect()->password.empty());
}

TEST(DbSession, AnUnknownSshHostKeyIsAskedAboutAndTrustedOnlyForItsProfile) {
  DbSession session;
  ConnectionProfile server = new_profile("behind bastion", Engine::Postgres);
  server.ssh = SshSettings{"bastion", 22, "ops", SshAuth::KeyFile, "", "", ""};
  ConnectionProfile other = new_profile("other", Engine::Postgres);
  session.sync_profiles(as_in_document({server, other}));
  // The key file path and passphrase of this machine reach the worker, not the list.
  session.remember_ssh(server.id, "/home/me/.ssh/id_ed25519", "phrase");
  EXPECT_EQ(session.profile_to_connect()->ssh->key_file, "/home/me/.ssh/id_ed25519");
  EXPECT_EQ(session.profile_to_connect()->ssh->secret, "phrase");
  EXPECT_TRUE(session.profiles[0].ssh->secret.empty());

  const UnknownHostKey key{"bastion", 22, "SHA256:abc"};
  ConnectionFailed from_other{"other", "unknown", other.id, key};
  // The reply carries a host key but another profile's id, so no question is raised and
  // trust_host_key has nothing to accept.
  session.apply_connection_failed(from_other);
  EXPECT_FALSE(session.host_key_question) << "a reply for another profile asks nothing";
  EXPECT_FALSE(session.trust_host_key());

  // A matching reply stores the key as the open question and shows the reply's message as an
  // error; nothing is trusted yet.
  session.apply_connection_failed(ConnectionFailed{"behind bastion", "Trust this host?", server.id, key});
  ASSERT_TRUE(session.host_key_question);
  EXPECT_EQ(session.host_key_question->key, key);
  EXPECT_EQ(session.status, Status(StatusError{"Trust this host?"}));
  EXPECT_TRUE(session.profile_to_connect()->ssh->trusted_fingerprint.empty());

  // Accepting returns true, clears the question, records the fingerprint in the profile to connect
  // without losing the remembered key file, and leaves the status Working.
  EXPECT_TRUE(session.trust_host_key());
  EXPECT_FALSE(session.host_key_question);
  EXPECT_EQ(session.profile_to_connect()->ssh->trusted_fingerprint, "SHA256:abc");
  EXPECT_EQ(session.profile_to_connect()->ssh->key_file, "/home/me/.ssh/id_ed25519");
  EXPECT_TRUE(std::holds_alternative<StatusWorking>(session.status));

  session.apply_connection_failed(ConnectionFailed{"behind bastion", "Trust this host?", server.id, key});
  // Declining clears the question too, and trusting afterwards has nothing left to accept.
  session.decline_host_key();
  EXPECT_FALSE(session.host_key_question);
  EXPECT_FALSE(session.trust_host_key());
}

TEST(DbSession, ConnectResetsTheLiveStateAndAsksTheWorker) {
  DbSession session;
  // With no profiles connect() sends nothing and stays disconnected.
  session.connect();
  EXPECT_FALSE(session.connected);
  EXPECT_EQ(session.worker.outstanding(), 0u);

  // Profile 0, with an empty file path, is the active one; the sample profile comes marked
  // connected, which connect() must clear.
  session.profiles = {file_profile("broken", ""), sample_profile()};
  ASSERT_TRUE(session.profiles[1].connected);
  session.running_query = QueryRef{session.profiles[0].id, 3};
  session.cancel_request = QueryRef{session.profiles[0].id, 3};
  session.query_result = page_of(1);
  session.table_page = page_of(2);
  session.connected = true;
  // Connecting clears the running and cancelled query, the result, the page and every profile's
  // connected mark, shows Working and sends exactly one request.
  session.connect();
  EXPECT_FALSE(session.connected);
  EXPECT_FALSE(session.running_query);
  EXPECT_FALSE(session.cancel_request);
  EXPECT_FALSE(session.query_result);
  EXPECT_FALSE(session.table_page);
  EXPECT_FALSE(session.profiles[1].connected);
  EXPECT_EQ(session.status, Status(StatusWorking{"Connecting to broken…"}));
  EXPECT_EQ(session.worker.outstanding(), 1u);

  // blocking_drain waits for the worker's replies; the empty path comes back as a failed open, so
  // no catalog is installed.
  apply_all(session, session.worker.blocking_drain());
  EXPECT_EQ(session.status, Status(StatusError{"SQLite connection has no file path"}));
  EXPECT_TRUE(session.catalog.schemas.empty());
}

TEST(DbSession, ConnectsTheSampleAndPagesThroughATable) {
  DbSession session;
  session.profiles = {sample_profile()};
  session.connect();
  apply_all(session, session.worker.blocking_drain());
  ASSERT_TRUE(session.connected);
  EXPECT_EQ(session.status, Status(StatusIdle{}));
  // After the open the first table of the first schema, main.albums, is selected.
  EXPECT_EQ(session.selected_table, (TableRef{"main", "albums"}));

  session.select_table("main", "tracks");
  apply_all(session, session.worker.blocking_drain());
  ASSERT_TRUE(session.table_page);
  EXPECT_EQ(session.table_page->rows.size(), 15u);
  // The first accepted page moves the generation from 0 to 1.
  EXPECT_EQ(session.table_page_generation, 1u);
}

// Header clicks on the Data tab order the table on the server: ascending, descending, back to
// the table's order; another column starts ascending; another table starts unordered.
TEST(DbSession, OrdersTheTablePagesOnTheServer) {
  DbSession session;
  session.profiles = {sample_profile()};
  session.connect();
  apply_all(session, session.worker.blocking_drain());
  session.select_table("main", "albums");
  apply_all(session, session.worker.blocking_drain());
  ASSERT_TRUE(session.table_page);
  const auto& columns = session.table_page->columns;
  const std::size_t rating =
      static_cast<std::size_t>(std::ranges::find(columns, "rating") - columns.begin());
  ASSERT_LT(rating, columns.size());
  const auto ratings = [&] {
    std::vector<double> values;
    for (const ResultRow& row : session.table_page->rows) {
      // A cell that is not a number reads as -1.
      values.push_back(cell_number(row.at(rating)).value_or(-1));
    }
    return values;
  };

  // Each click on the same column steps ascending, descending, then no order; the order changes at
  // once, before any reply.
  session.order_table_by("rating");
  apply_all(session, session.worker.blocking_drain());
  EXPECT_EQ(session.table_order, (TableOrder{"rating", false}));
  EXPECT_TRUE(std::ranges::is_sorted(ratings()));
  session.order_table_by("rating");
  apply_all(session, session.worker.blocking_drain());
  EXPECT_EQ(session.table_order, (TableOrder{"rating", true}));
  EXPECT_TRUE(std::ranges::is_sorted(ratings(), std::greater<>()));
  // The ratings must not all be equal, or the descending check would also pass for unordered data.
  EXPECT_FALSE(std::ranges::is_sorted(ratings()));
  session.order_table_by("rating");
  EXPECT_EQ(session.table_order, std::nullopt);

  // Leaving a descending column for another starts the new column ascending.
  EXPECT_EQ(next_table_order(TableOrder{"rating", true}, "title"), (TableOrder{"title", false}));
  session.order_table_by("title");
  session.select_table("main", "tracks");
  // Selecting another table drops the order; the last drain takes in the replies the clicks and
  // the selection asked for.
  EXPECT_EQ(session.table_order, std::nullopt);
  apply_all(session, session.worker.blocking_drain());
}

TEST(DbSession, PagesAWindowOfATableWithFilterAndOrderOnSqlite) {
  DbSession session;
  ConnectionProfile memory = file_profile("memory", ":memory:");
  testing::connect_session(session, memory);
  session.execute_sql(
      "CREATE TABLE \"pa\"\"ges\" (id INTEGER PRIMARY KEY, \"na\"\"me\" TEXT, rating INTEGER)",
      memory.id, 1);
  session.execute_sql(
      "INSERT INTO \"pa\"\"ges\" WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
      "WHERE g < 250) SELECT g, printf('name %03d', g), g % 5 FROM s",
      memory.id, 2);
  testing::drain_session(session);
  testing::expect_table_window(session, Engine::Sqlite, "main", "pa\"ges", "na\"me");
}

TEST(DbSession, FollowsTheTransactionStateAndCancelsWhatRunsOnConnect) {
  DbSession session;
  session.profiles = {sample_profile()};
  session.connect();
  apply_all(session, session.worker.blocking_drain());
  const ProfileId sample = session.profiles[0].id;

  // BEGIN is sent straight to the worker, and its SqlFinished reply sets the transaction state.
  session.worker.send(ExecuteSql{"BEGIN", sample, 1});
  apply_all(session, session.worker.blocking_drain());
  EXPECT_EQ(session.transaction, TransactionState::InTransaction);
  EXPECT_EQ(transaction_text(session.transaction), "in transaction");
  // A reply tagged with a random profile id must not move the transaction state.
  apply_all(session, {SqlFinished{QueryResult{}, ProfileId::random(), 2}});
  EXPECT_EQ(session.transaction, TransactionState::InTransaction) << "another profile's reply";

  // A statement that would run for minutes ends when the profile is connected again.
  session.worker.send(ExecuteSql{
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
      sample, 3});
  // The pause lets the worker start the endless recursive count, so the following connect() has a
  // running statement to interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker has started it
  session.connect();
  // connect() resets the transaction state at once, before any reply arrives.
  EXPECT_EQ(session.transaction, TransactionState::Idle);
  std::vector<WorkerReply> replies = session.worker.blocking_drain();
  ASSERT_FALSE(replies.empty());
  // The first reply is the interrupted statement, reported as the error "interrupted".
  const auto& interrupted = std::get<SqlFinished>(replies[0]);
  ASSERT_FALSE(interrupted.outcome.has_value());
  EXPECT_EQ(interrupted.outcome.error(), "interrupted");
  apply_all(session, std::move(replies));
  EXPECT_TRUE(session.connected);
  EXPECT_EQ(session.transaction, TransactionState::Idle);
  EXPECT_EQ(transaction_text(TransactionState::Failed),
            "transaction failed — ROLLBACK to continue");
}

TEST_F(ConnectedSession, ALostConnectionMarksTheWorkspaceNotConnected) {
  session_.profiles[0].connected = true;
  session_.transaction = TransactionState::InTransaction;
  session_.encrypted = true;
  // connection_lost marks the failure as a dropped connection, which clears connected, both
  // connected marks, the transaction and the encrypted flag.
  SqlFinished lost{std::unexpected(std::string("Connection lost: …")), shop(), 1};
  lost.connection_lost = true;
  apply_all(session_, {lost});
  EXPECT_FALSE(session_.connected);
  EXPECT_FALSE(session_.profiles[0].connected);
  EXPECT_EQ(session_.transaction, TransactionState::Idle);
  EXPECT_FALSE(session_.encrypted);

  session_.connected = true;
  TablePageLoaded page_lost{
      std::unexpected(std::string("Connection lost: …")), "main", "tracks", shop(), 0, true, 9};
  session_.page_request = PageRequest{9, 0, PagePlacement::Replace, false};
  apply_all(session_, {page_lost});
  EXPECT_FALSE(session_.connected);
  EXPECT_EQ(session_.status, Status(StatusError{"Connection lost: …"}));
}

TEST(DbSession, ReplyForAProfileSwitchedAwayFromIsDropped) {
  DbSession session;
  ConnectionProfile first = sample_profile();
  first.name = "first";
  ConnectionProfile second = file_profile("second", "");
  session.profiles = {first, second};
  session.connect();
  // The second connect() switches profiles before the first open has been folded, leaving its
  // replies in the queue.
  session.active_profile = 1;
  session.connect();
  const std::vector<WorkerReply> replies = session.worker.blocking_drain();
  // The first open, its counts (announced by the open, whenever the worker got to them) and
  // the failed second open.
  ASSERT_EQ(replies.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<ConnectionOpened>(replies[0]));
  EXPECT_EQ(session.worker.outstanding(), 0u);
  // Applying the first profile's replies while the second is active must change nothing: still
  // Working, not connected, no catalog.
  for (const WorkerReply& reply : replies) {
    if (!std::holds_alternative<ConnectionFailed>(reply)) {
      apply_all(session, {reply});
    }
  }
  EXPECT_FALSE(session.connected);
  EXPECT_EQ(session.status, Status(StatusWorking{"Connecting to second…"}));
  EXPECT_TRUE(session.catalog.schemas.empty());
  for (const WorkerReply& reply : replies) {
    // The second profile's failure is the only reply that lands.
    if (std::holds_alternative<ConnectionFailed>(reply)) {
      apply_all(session, {reply});
    }
  }
  EXPECT_EQ(session.status, Status(StatusError{"SQLite connection has no file path"}));
}

// A table with a row count, which may be marked as estimated.
CatalogRelation counted(const char* name, std::optional<std::uint64_t> rows,
                        bool estimated = false) {
  CatalogRelation table = relation(name, false);
  table.row_count = rows;
  table.row_count_estimated = estimated;
  return table;
}

Catalog catalog_of(std::vector<CatalogRelation> relations) {
  Catalog catalog;
  for (CatalogRelation& table : relations) {
    append_relation(catalog, "main", std::move(table));
  }
  return catalog;
}

TEST_F(ConnectedSession, FoldsACatalogStepOnlyForItsConnectionAndNeverOverANewerOne) {
  // The catalog on screen for connection 5, with main.tracks selected.
  const Catalog shown = catalog_of({counted("albums", 8), counted("tracks", 3000000, true)});
  // A reloaded structure: a new table, counts not known yet.
  const Catalog structure =
      catalog_of({counted("albums", std::nullopt), counted("artists", std::nullopt),
                  counted("tracks", std::nullopt)});
  const Catalog with_counts =
      catalog_of({counted("albums", 9), counted("artists", 7), counted("tracks", 2999990, true)});
  // A newer structure keeps the counts shown for tables it still has, matched by name; the new
  // artists table stays without a count.
  const Catalog kept_counts = catalog_of(
      {counted("albums", 8), counted("artists", std::nullopt), counted("tracks", 3000000, true)});
  const ProfileId other = ProfileId::random();
  struct Case {
    const char* name;
    CatalogLoaded reply;
    bool connected;
    Catalog expected;
    std::uint64_t catalog_id;
    TableRef selected;
  };
  const TableRef tracks{"main", "tracks"};
  const TableRef albums{"main", "albums"};
  // Catalog ids order the replies: 6 is newer than the 5 shown; counts for 5 replace the catalog
  // and keep the selection; a newer stage installs and selects main.albums; older ids, another
  // profile, a failure or a disconnected session change nothing.
  const Case cases[] = {
      {"newer structure keeps the counts shown",
       {structure, shop(), 6, CatalogStage::Structure, true},
       true,
       kept_counts,
       6,
       albums},
      {"counts of the structure shown keep the selection",
       {with_counts, shop(), 5, CatalogStage::RowCounts},
       true,
       with_counts,
       5,
       tracks},
      {"counts of a newer structure install it",
       {with_counts, shop(), 6, CatalogStage::RowCounts},
       true,
       with_counts,
       6,
       albums},
      {"older structure",
       {structure, shop(), 4, CatalogStage::Structure, true},
       true,
       shown,
       5,
       tracks},
      {"older counts", {with_counts, shop(), 4, CatalogStage::RowCounts}, true, shown, 5, tracks},
      {"same structure again",
       {structure, shop(), 5, CatalogStage::Structure},
       true,
       shown,
       5,
       tracks},
      {"another profile", {with_counts, other, 6, CatalogStage::RowCounts}, true, shown, 5, tracks},
      {"failed reload",
       {std::unexpected("no such table: x"), shop(), 6, CatalogStage::Structure},
       true,
       shown,
       5,
       tracks},
      {"while not connected",
       {with_counts, shop(), 6, CatalogStage::RowCounts},
       false,
       shown,
       5,
       tracks},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Every case starts from catalog 5 with main.tracks selected.
    session_.connected = test_case.connected;
    session_.catalog = shown;
    session_.catalog_id = 5;
    session_.selected_table = tracks;
    apply_all(session_, {test_case.reply});
    EXPECT_EQ(session_.catalog, test_case.expected);
    EXPECT_EQ(session_.catalog_id, test_case.catalog_id);
    EXPECT_EQ(session_.selected_table, test_case.selected);
  }
}

TEST(DbSession, ConnectShowsTheStructureThenTheCounts) {
  DbSession session;
  session.profiles = {sample_profile()};
  session.connect();
  // The sample's open yields two replies: the structure without counts, then the same catalog with
  // counts.
  std::vector<WorkerReply> replies = session.worker.blocking_drain();
  ASSERT_EQ(replies.size(), 2u);
  apply_all(session, {replies[0]});
  const CatalogRelation* albums = find_relation(session.catalog, "main", "albums");
  ASSERT_NE(albums, nullptr);
  EXPECT_EQ(albums->row_count, std::nullopt);
  apply_all(session, {replies[1]});
  albums = find_relation(session.catalog, "main", "albums");
  ASSERT_NE(albums, nullptr);
  EXPECT_EQ(albums->row_count, 8u);
  EXPECT_EQ(session.selected_table, (TableRef{"main", "albums"}));
}

TEST(DbSession, SelectByNamePicksTheEarlierSchema) {
  DbSession session;
  session.profiles = {file_profile("warehouse", "/nonexistent/w.db")};
  Catalog catalog;
  append_relation(catalog, "public", relation("customers", false));
  append_relation(catalog, "sales", relation("orders", false));
  append_relation(catalog, "archive", relation("orders", false));
  session.install_catalog(catalog);
  // A non-zero offset, so the test can see that selecting a table goes back to the first page.
  session.page_offset = 300;

  session.select_table_by_name("orders");
  // Both sales and archive hold "orders"; the schema earlier in the catalog wins, and one page
  // request is sent.
  EXPECT_EQ(session.selected_table, (TableRef{"sales", "orders"}));
  EXPECT_EQ(session.page_offset, 0u);
  EXPECT_EQ(session.worker.outstanding(), 1u);

  // Names match case-sensitively, so "Orders" changes nothing and sends no second request.
  session.select_table_by_name("Orders");
  EXPECT_EQ(session.selected_table, (TableRef{"sales", "orders"}));
  EXPECT_EQ(session.worker.outstanding(), 1u);
}

TEST(DbSession, InstalledCatalogSelectsTheFirstTableOfTheFirstSchema) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, CatalogRelation>> relations;
    std::optional<TableRef> selected;
  };
  // Only the first schema is searched and views are skipped, so a first schema holding only views
  // selects nothing even though sales has a table.
  const Case cases[] = {
      {"no schema", {}, std::nullopt},
      {"views before tables",
       {{"main", relation("v", true)}, {"main", relation("a", false)}},
       TableRef{"main", "a"}},
      {"first schema has only views",
       {{"public", relation("v", true)}, {"sales", relation("orders", false)}},
       std::nullopt},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    DbSession session;
    // A stale selection is replaced, by nothing when no table qualifies.
    session.selected_table = TableRef{"old", "table"};
    Catalog catalog;
    for (const auto& [schema, entry] : test_case.relations) {
      append_relation(catalog, schema, entry);
    }
    session.install_catalog(catalog);
    EXPECT_EQ(session.catalog, catalog);
    EXPECT_EQ(session.selected_table, test_case.selected);
    // Installing a catalog asks the worker for nothing.
    EXPECT_EQ(session.worker.outstanding(), 0u);
  }
}

TEST(DbSession, ProfileSyncFollowsTheActiveProfileById) {
  DbSession session;
  const ConnectionProfile a = file_profile("a", "/a.db");
  const ConnectionProfile b = file_profile("b", "/b.db");
  const ConnectionProfile c = file_profile("c", "/c.db");
  session.sync_profiles(as_in_document({a, b, c}));
  session.active_profile = 1;
  session.connected = true;
  session.query_result = page_of(1);
  Catalog catalog;
  append_relation(catalog, "main", relation("t", false));
  session.install_catalog(catalog);

  // The active profile is followed by id: b stays at index 1 here and moves to 0 on the next sync,
  // and the connection, result and catalog survive both.
  session.sync_profiles(as_in_document({c, b}));
  EXPECT_EQ(session.active_profile, 1u);
  session.sync_profiles(as_in_document({b, c}));
  EXPECT_EQ(session.active_profile, 0u);
  EXPECT_TRUE(session.connected);
  // The document reads every profile as not connected; the live one stays marked.
  EXPECT_TRUE(session.profiles[0].connected);
  EXPECT_FALSE(session.profiles[1].connected);
  EXPECT_TRUE(session.query_result);
  EXPECT_EQ(session.catalog, catalog);

  // Once the active profile leaves the list, index 0 becomes active and all live state is cleared
  // without sending anything.
  session.sync_profiles(as_in_document({c, a}));
  EXPECT_EQ(session.active_profile, 0u);
  EXPECT_FALSE(session.connected);
  EXPECT_FALSE(session.query_result);
  EXPECT_FALSE(session.table_page);
  EXPECT_TRUE(session.catalog.schemas.empty());
  EXPECT_FALSE(session.selected_table);
  EXPECT_EQ(session.worker.outstanding(), 0u);
}

}  // namespace
}  // namespace db_client
