// The query run: confirmation, the single-run rule, cancellation races, failures after
// successes, the recent-queries bound and replies for a profile that is no longer active.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "app_harness.h"

namespace db_client {
namespace {

using testing::Harness;

// Sets the editor's SQL through its semantic action, as assistive technology would, so tests skip
// typing key by key.
void type_into_editor(Harness& workspace, std::string_view sql) {
  ASSERT_TRUE(workspace.app().perform_semantic_action("db.editor.sql", std::string(sql)));
}

// A destructive statement run from the editor first waits for an answer; dismissing it must leave
// the catalog and the result generation untouched.
TEST(QueryRunTest, DestructiveStatementWaitsForConfirmation) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::uint64_t generation = workspace->session().result_generation;
  type_into_editor(*workspace, "DROP TABLE albums;");

  app.request_run();
  EXPECT_EQ(app.pending_confirmation(), "DROP TABLE albums;");
  EXPECT_EQ(workspace->session().worker.outstanding(), 0u) << "nothing is sent before the answer";

  app.dismiss_pending();
  workspace->pump();
  EXPECT_FALSE(app.pending_confirmation().has_value());
  EXPECT_EQ(workspace->session().result_generation, generation);
  EXPECT_NE(find_relation(workspace->session().catalog, "main", "albums"), nullptr);

  app.request_run();
  // Confirming sends the statement once; a second confirm finds nothing pending, so the worker
  // still has exactly one statement outstanding.
  app.confirm_pending();
  EXPECT_FALSE(app.pending_confirmation().has_value());
  EXPECT_EQ(workspace->session().worker.outstanding(), 1u) << "sent exactly once";
  app.confirm_pending();
  EXPECT_EQ(workspace->session().worker.outstanding(), 1u);
  workspace->pump();
  EXPECT_EQ(workspace->session().result_generation, generation + 1);
  // The dropped table now fails with the engine's own error text, proving the confirmed DROP
  // really ran.
  app.run_sql("SELECT * FROM albums");
  workspace->pump();
  EXPECT_EQ(status_text(workspace->session().status), "no such table: albums");
}

// The refreshed catalog follows the statement's reply as its own reply: after DROP TABLE the
// table is gone from the catalog, and the view that read it stays listed without columns.
TEST(QueryRunTest, CatalogFollowsAStatementThatChangedTheSchema) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.run_sql("DROP TABLE albums");
  workspace->pump();
  const DbSession& session = workspace->session();
  EXPECT_EQ(session.worker.outstanding(), 0u);
  ASSERT_TRUE(session.query_result);
  EXPECT_FALSE(session.query_result->returned_rows);
  EXPECT_EQ(session.recent_queries.back().sql, "DROP TABLE albums");
  EXPECT_EQ(find_relation(session.catalog, "main", "albums"), nullptr);
  const CatalogRelation* view = find_relation(session.catalog, "main", "track_catalog");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->columns.empty());

  // The INSERT's reply is followed by a catalog refresh, so the genres row count grows by the
  // inserted row while the result reports one affected row.
  app.run_sql("INSERT INTO genres (name) VALUES ('Folk')");
  workspace->pump();
  const CatalogRelation* genres = find_relation(session.catalog, "main", "genres");
  ASSERT_NE(genres, nullptr);
  EXPECT_EQ(genres->row_count, 7u);
  EXPECT_EQ(session.query_result->affected_rows, 1u);
}

TEST(QueryRunTest, ControlEnterConfirmsAndEscapeDismisses) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  wexo_ui::KeyPress control_enter{wexo_ui::Key::named(wexo_ui::NamedKey::Enter), "", {}, false};
  control_enter.modifiers.control = true;
  const wexo_ui::KeyPress escape{wexo_ui::Key::named(wexo_ui::NamedKey::Escape), "", {}, false};

  // A pending confirmation is set directly so that Escape alone, without any run request, is shown
  // to dismiss it.
  app.set_pending_confirmation("DELETE FROM tracks");
  EXPECT_EQ(app.handle_event(escape), wexo_ui::EventResult::Consumed);
  EXPECT_FALSE(app.pending_confirmation().has_value());

  type_into_editor(*workspace, "DELETE FROM invoices");
  // The first Control+Enter only asks; the second, with the question pending, confirms and sends
  // the DELETE.
  EXPECT_EQ(app.handle_event(control_enter), wexo_ui::EventResult::Consumed);
  EXPECT_EQ(app.pending_confirmation(), "DELETE FROM invoices");
  EXPECT_EQ(app.handle_event(control_enter), wexo_ui::EventResult::Consumed);
  workspace->pump();
  // value_or(0) turns a missing count into a failure of this check instead of reading an empty
  // optional.
  EXPECT_GT(workspace->session().query_result->affected_rows.value_or(0), 0u);

  type_into_editor(*workspace, "SELECT 1");
  // With the connection dialog open, Control+Enter is still consumed, yet the unchanged generation
  // shows no query ran.
  app.open_connection_dialog();
  const std::uint64_t generation = workspace->session().result_generation;
  EXPECT_EQ(app.handle_event(control_enter), wexo_ui::EventResult::Consumed);
  workspace->pump();
  EXPECT_EQ(workspace->session().result_generation, generation)
      << "the open dialog swallows Control+Enter";
}

TEST(QueryRunTest, OneQueryAtATime) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.run_sql("SELECT count(*) AS n FROM tracks");
  // Issued before any pump, so the first statement is still running: the second is refused with an
  // error status and nothing more is sent.
  app.run_sql("SELECT 2");
  EXPECT_EQ(workspace->session().status, Status{StatusError{"A query is already running"}});
  EXPECT_EQ(workspace->session().worker.outstanding(), 1u);
  const std::uint64_t first_id = workspace->session().running_query->query_id;

  workspace->pump();
  EXPECT_FALSE(workspace->session().running_query.has_value());
  ASSERT_TRUE(std::holds_alternative<StatusInformation>(workspace->session().status));
  EXPECT_EQ(workspace->session().query_result->columns[0], "n");
  // last_query_id equals the first run's id, so the folded result belongs to the statement that
  // was accepted.
  EXPECT_EQ(workspace->session().last_query_id, first_id);
}

TEST(QueryRunTest, CancelThatLosesTheRaceLeavesTheResult) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.run_sql("SELECT 7 AS seven");
  testing::let_worker_start();  // the statement has finished in the worker by now
  // The statement has already finished, so the cancel reports false and records no cancel request;
  // the reply is still folded as a normal result.
  EXPECT_FALSE(app.cancel_running_query());
  EXPECT_FALSE(workspace->session().cancel_request.has_value());
  workspace->pump();
  EXPECT_EQ(workspace->session().query_result->columns[0], "seven");
  EXPECT_TRUE(std::holds_alternative<StatusInformation>(workspace->session().status));
}

TEST(QueryRunTest, CancelThatWinsDiscardsTheReply) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::uint64_t generation = workspace->session().result_generation;
  // A long query and a started worker make the cancel win: the status says so at once, and after
  // the pump the engine's interruption text replaces it.
  app.run_sql(testing::kLongQuery);
  testing::let_worker_start();
  ASSERT_TRUE(app.cancel_running_query());
  EXPECT_EQ(workspace->session().status, Status{StatusWorking{"Cancelling query…"}});
  workspace->pump();
  EXPECT_EQ(workspace->session().status, Status{StatusInformation{"Query stopped: interrupted"}});
  EXPECT_FALSE(workspace->session().running_query.has_value());
  EXPECT_FALSE(workspace->session().cancel_request.has_value());
  EXPECT_EQ(workspace->session().result_generation, generation);
  // The result from before the cancelled run stays shown and the generation does not move, since
  // the interrupted reply is discarded.
  EXPECT_EQ(workspace->session().query_result->columns[0], "album");
}

TEST(QueryRunTest, FailureKeepsThePreviousResult) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The row count and history size before the failing run; both must be unchanged after its error.
  const std::size_t rows = workspace->session().query_result->rows.size();
  const std::size_t history = workspace->session().recent_queries.size();
  app.run_sql("SELECT * FROM no_such_table");
  workspace->pump();
  ASSERT_TRUE(std::holds_alternative<StatusError>(workspace->session().status));
  EXPECT_NE(std::get<StatusError>(workspace->session().status).text.find("no_such_table"),
            std::string::npos);
  EXPECT_EQ(workspace->session().query_result->rows.size(), rows);
  EXPECT_EQ(workspace->session().recent_queries.size(), history);
}

TEST(QueryRunTest, RecentQueriesKeepTheLastTwenty) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Twenty-one runs against a bound of twenty: "SELECT 1" is evicted, so the oldest kept entry is
  // "SELECT 2" and the newest "SELECT 21".
  for (int run = 1; run <= 21; ++run) {
    app.run_sql("SELECT " + std::to_string(run));
    workspace->pump();
  }
  const std::vector<RecentQuery>& recent = workspace->session().recent_queries;
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front().sql, "SELECT 2");
  EXPECT_EQ(recent.back().sql, "SELECT 21");
  EXPECT_EQ(recent.back().result_generation, workspace->session().result_generation);
  EXPECT_EQ(recent.back().summary, std::get<StatusInformation>(workspace->session().status).text);
  // Once every reply has arrived no sent SQL is waiting for its reply.
  EXPECT_TRUE(workspace->session().sent_sql.empty());
}

TEST(QueryRunTest, ConnectingAnotherProfileDropsTheRunningQuerysReply) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Long enough that the connect is queued behind it, short enough to finish on its own.
  app.run_sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
      "SELECT count(*) AS late FROM n;");
  ConnectionProfile scratch = new_profile("Scratch", Engine::Sqlite);
  scratch.file_path = ":memory:";
  // Saving a new profile connects to it and drops the running query at once, so running_query is
  // already empty before any pump.
  app.save_connection(scratch);
  EXPECT_FALSE(workspace->session().running_query.has_value()) << "a new run is accepted at once";
  const std::size_t history = workspace->session().recent_queries.size();

  workspace->pump();
  EXPECT_EQ(workspace->session().active()->id, scratch.id);
  EXPECT_TRUE(workspace->session().connected);
  // The long count's reply arrives after the switch; it is dropped, so neither the result nor the
  // history changes.
  EXPECT_FALSE(workspace->session().query_result.has_value()) << "the late reply was dropped";
  EXPECT_EQ(workspace->session().recent_queries.size(), history);
}

// Every way of stopping a running statement: the status says "Cancelling query…", then the
// engine's own text; the button is Stop (danger colour, "db.query.stop") only meanwhile.
TEST(QueryRunTest, StoppingARunningQuery) {
  // Each case names one stop path and performs it on a workspace whose long query is already
  // running.
  struct Case {
    const char* name;
    std::function<void(Harness&)> stop;
  };
  const std::vector<Case> cases = {
      {"the Stop button",
       [](Harness& workspace) {
         // While a query runs, the run button's rectangle holds the Stop button, so a press at its
         // centre stops the query.
         const wexo_ui::Rect run = workspace.app().layout().run;
         workspace.app().handle_event(wexo_ui::PointerPress{
             {(run.x0 + run.x1) / 2, (run.y0 + run.y1) / 2}, wexo_ui::PointerButton::Primary, {}});
       }},
      {"Control+.",
       [](Harness& workspace) {
         QTest::keyClick(&workspace.host(), Qt::Key_Period, Qt::ControlModifier);
       }},
      {"the Stop button's accessibility action",
       [](Harness& workspace) {
         EXPECT_TRUE(workspace.host().perform_semantic_action("db.query.stop", {}));
       }},
      {"Cancel running query in the command search",
       [](Harness& workspace) {
         QTest::keyClick(&workspace.host(), Qt::Key_K, Qt::ControlModifier);
         // A frame after each step lets the palette open and filter before Return picks the cancel
         // command.
         workspace.one_frame();
         QTest::keyClicks(&workspace.host(), "cancel running");
         workspace.one_frame();
         QTest::keyClick(&workspace.host(), Qt::Key_Return);
       }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    // A fresh workspace per case, so a cancelled run in one case cannot affect the next.
    auto workspace = testing::sample_workspace();
    DbClientApp& app = workspace->app();
    const std::uint64_t generation = workspace->session().result_generation;
    app.run_sql(testing::kLongQuery);
    // One frame instead of a full pump, so the long query is still running when the button's
    // accessibility nodes are checked.
    workspace->one_frame();
    ASSERT_TRUE(workspace->session().running_query.has_value());
    EXPECT_NE(app.accessibility()->find("db.query.stop"), nullptr);
    EXPECT_EQ(app.accessibility()->find("db.query.run"), nullptr);

    type_into_editor(*workspace, "SELECT 1");
    wexo_ui::KeyPress control_enter{wexo_ui::Key::named(wexo_ui::NamedKey::Enter), "", {}, false};
    control_enter.modifiers.control = true;
    // A second run request while one runs keeps the working status instead of turning it into an
    // error, and sends nothing.
    app.handle_event(control_enter);
    EXPECT_TRUE(std::holds_alternative<StatusWorking>(workspace->session().status))
        << "a second run request says so without turning the pill red";
    EXPECT_EQ(workspace->session().worker.outstanding(), 1u) << "and sends nothing";

    // The worker must have started the statement, so the stop reaches a running statement rather
    // than one still queued.
    testing::let_worker_start();
    one.stop(*workspace);
    EXPECT_EQ(workspace->session().status, Status{StatusWorking{"Cancelling query…"}});
    workspace->pump();
    ASSERT_TRUE(std::holds_alternative<StatusInformation>(workspace->session().status));
    EXPECT_EQ(status_text(workspace->session().status), "Query stopped: interrupted")
        << "the engine's text";
    EXPECT_EQ(workspace->session().result_generation, generation);
    // After the stop the Run button is offered again in place of Stop.
    EXPECT_NE(app.accessibility()->find("db.query.run"), nullptr);
  }
}

// A statement's reply from before the profile's latest connect is dropped, and every history
// entry keeps the SQL that produced it.
TEST(QueryRunTest, RepliesFromBeforeAReconnectAreDropped) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::size_t history = workspace->session().recent_queries.size();
  app.run_sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
      "SELECT count(*) AS late FROM n;");
  // Reconnecting the same profile while its long query runs makes that query's reply stale, so the
  // pump drops it.
  ASSERT_TRUE(app.perform_operation(db_operation::Connect{workspace->active_id()}));
  workspace->pump();
  ASSERT_TRUE(workspace->session().connected);
  EXPECT_FALSE(workspace->session().query_result.has_value()) << "the old reply was dropped";
  EXPECT_EQ(workspace->session().recent_queries.size(), history);

  app.run_sql("SELECT 1 AS one");
  workspace->pump();
  EXPECT_EQ(workspace->session().query_result->columns.at(0), "one");
  ASSERT_EQ(workspace->session().recent_queries.size(), history + 1);
  EXPECT_EQ(workspace->session().recent_queries.back().sql, "SELECT 1 AS one");
  // Every history entry carries the SQL that produced it, including the one recorded after the
  // reconnect.
  for (const RecentQuery& entry : workspace->session().recent_queries) {
    EXPECT_FALSE(entry.sql.empty());
  }
  EXPECT_TRUE(workspace->session().sent_sql.empty());
}

// With no profile at all, a run request fails at once with an error status asking the user to
// connect first.
TEST(QueryRunTest, RunWithoutAnActiveProfile) {
  auto workspace = testing::empty_workspace();
  type_into_editor(*workspace, "SELECT 1");
  workspace->app().request_run();
  EXPECT_EQ(workspace->session().status,
            Status{StatusError{"Connect to a database before running SQL"}});
}

// The status names the transaction the user's statements left open, and Control+R connects
// the active profile again (what a lost connection's message offers).
TEST(QueryRunTest, TheTransactionShowsAndControlRReconnects) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const auto pill_says_transaction = [&] {
    return app.status_pill_text().find("in transaction") != std::string::npos;
  };
  // An open transaction shows in the status pill; after ROLLBACK the pill no longer mentions it.
  app.run_sql("BEGIN");
  workspace->pump();
  EXPECT_TRUE(pill_says_transaction()) << app.status_pill_text();
  app.run_sql("ROLLBACK");
  workspace->pump();
  EXPECT_FALSE(pill_says_transaction()) << app.status_pill_text();

  app.run_sql("SELECT 1 AS one");
  workspace->pump();
  ASSERT_TRUE(workspace->session().query_result.has_value());
  // Control+R reconnects the active profile: the result is dropped at once, before the pump, and
  // the connection is up again after it.
  QTest::keyClick(&workspace->host(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(workspace->session().query_result.has_value()) << "a connect drops the result";
  workspace->pump();
  EXPECT_TRUE(workspace->session().connected);
}

}  // namespace
}  // namespace db_client
