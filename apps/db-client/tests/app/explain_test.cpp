// Explain and Explain analyze through the workspace, on SQLite and on the PostgreSQL and
// MariaDB test servers (scripts/pg-test-server, scripts/mysql-test-server; a server whose
// variables are not set is skipped).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../engine_mysql/test_server.h"
#include "../engine_pg/pg_test_server.h"
#include "app_harness.h"

namespace db_client {
namespace {

using testing::Harness;

// The engine one instance of the suite runs on. Sqlite uses the sample workspace's own connection.
// The other two are skipped in SetUp when no server profile is found.
enum class Server { Sqlite, Postgres, Mariadb };

// Gives each instance a readable suffix, so a failure reports for example
// ExplainTest.AnalysedJoinReportsWhatHappened/Postgres rather than a bare parameter index.
std::string server_name(const ::testing::TestParamInfo<Server>& info) {
  switch (info.param) {
    case Server::Sqlite:
      return "Sqlite";
    case Server::Postgres:
      return "Postgres";
    case Server::Mariadb:
      return "Mariadb";
  }
  return "";
}

class ExplainTest : public ::testing::TestWithParam<Server> {
 protected:
  // Every instance starts from the sample workspace. For Postgres the profile comes from the
  // PostgreSQL test server's helper, and for Mariadb from the environment the MySQL test server
  // script sets up.
  void SetUp() override {
    workspace_ = testing::sample_workspace();
    std::optional<ConnectionProfile> profile;
    if (GetParam() == Server::Postgres) {
      profile = testing::server_profile();
    } else if (GetParam() == Server::Mariadb) {
      profile = testing::server_profile_from_environment();
    }
    if (GetParam() != Server::Sqlite) {
      // GTEST_SKIP in SetUp keeps the body from running, but TearDown still runs; its connected
      // check covers that case.
      if (!profile) {
        GTEST_SKIP() << "no test server: run scripts/pg-test-server or scripts/mysql-test-server "
                        "start DIR and source DIR/env";
      }
      // Saving the profile and pumping once must leave the session connected to the server. The
      // assertion stops here, before any SQL is sent to the wrong place.
      app().save_connection(*profile);
      workspace_->pump();
      ASSERT_TRUE(session().connected) << "the test server does not answer";
    }
    // Dropping first lets a table left by an earlier aborted run not break the CREATE. The three
    // rows are what the tests count on: a COUNT of "3" when nothing changed, "1" once ids 2 and 3
    // are deleted, and 'two' as the label of id 2.
    run("DROP TABLE IF EXISTS explain_probe");
    run("CREATE TABLE explain_probe (id INTEGER PRIMARY KEY, label VARCHAR(20))");
    run("INSERT INTO explain_probe VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }

  void TearDown() override {
    // Cleanup is left out when the server was skipped or unreachable. It is also left out while a
    // confirmation is still pending, which run would otherwise answer by carrying out the waiting
    // statement.
    if (workspace_ && session().connected && !app().pending_confirmation()) {
      run("DROP TABLE IF EXISTS explain_probe");
    }
  }

  DbClientApp& app() { return workspace_->app(); }
  DbSession& session() { return workspace_->session(); }

  void set_editor(const std::string& sql) {
    // Puts the text in the editor through its semantic action, as assistive technology would. An
    // ASSERT inside a helper returns only from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(app().perform_semantic_action("db.editor.sql", sql));
  }

  // Runs `sql` from the editor as the user does (confirming it when asked); the test fails
  // when it fails.
  void run(const std::string& sql) {
    set_editor(sql);
    // A change such as DROP or DELETE stops at a confirmation card. Confirming it here is what
    // lets SetUp's own statements take effect.
    app().request_run();
    if (app().pending_confirmation()) {
      app().confirm_pending();
    }
    workspace_->pump();
    ASSERT_FALSE(std::holds_alternative<StatusError>(session().status))
        << sql << ": " << app().status_line_text();
  }

  // Reads the row count with a query of its own. That new result also puts away any open plan, and
  // yields "" if no result came back.
  std::string probe_rows() {
    run("SELECT COUNT(*) FROM explain_probe");
    return session().query_result ? cell_text(session().query_result->rows.at(0).at(0)) : "";
  }

  // Unlike run, nothing pending is answered here, so the test can inspect the confirmation or the
  // plan view.
  void explain(const std::string& sql, ExplainMode mode) {
    set_editor(sql);
    app().request_explain(mode);
    workspace_->pump();
  }

  std::unique_ptr<Harness> workspace_;
};

// In Plan mode a DELETE or UPDATE must open a plan that names the table, ask nothing, and change
// no row. Afterwards the count stays 3 and id 2 keeps 'two', which the UPDATE to 'x' would have
// replaced.
TEST_P(ExplainTest, ExplainShowsThePlanOfAChangeWithoutMakingIt) {
  for (const char* statement : {"DELETE FROM explain_probe WHERE id > 1",
                                "UPDATE explain_probe SET label = 'x'"}) {
    explain(statement, ExplainMode::Plan);
    EXPECT_FALSE(app().pending_confirmation().has_value()) << statement;
    ASSERT_TRUE(app().plan_view().is_open()) << statement << ": " << app().status_line_text();
    const PlanNode& root = app().plan_view().plan()->root;
    EXPECT_FALSE(plan_node_title(root).empty());
    EXPECT_NE(app().plan_view().plan()->raw.find("explain_probe"), std::string::npos)
        << app().plan_view().plan()->raw;
    // probe_rows closes the plan, so the next statement's explain starts with the view shut.
    EXPECT_EQ(probe_rows(), "3") << statement;
    run("SELECT label FROM explain_probe WHERE id = 2");
    EXPECT_EQ(cell_text(session().query_result->rows.at(0).at(0)), "two");
  }
  // A result of the user's own puts the plan away: the grid is back in its place.
  EXPECT_FALSE(app().plan_view().is_open());
}

// On SQLite, Analyze is refused with an error and nothing is asked. On the servers the change
// first waits for an answer: dismissing it leaves all three rows, and confirming it runs the
// DELETE, leaving only id 1.
TEST_P(ExplainTest, ExplainAnalyzeOfAChangeAsksFirstAndRunsItOnlyWhenConfirmed) {
  if (GetParam() == Server::Sqlite) {
    explain("DELETE FROM explain_probe", ExplainMode::Analyze);
    EXPECT_FALSE(app().pending_confirmation().has_value());
    EXPECT_FALSE(app().plan_view().is_open());
    EXPECT_TRUE(std::holds_alternative<StatusError>(session().status));
    EXPECT_EQ(probe_rows(), "3");
    return;
  }
  explain("DELETE FROM explain_probe WHERE id > 1", ExplainMode::Analyze);
  ASSERT_TRUE(app().pending_confirmation().has_value());
  // While the card waits, no query has been started on the server.
  EXPECT_FALSE(session().running_query.has_value());
  app().dismiss_pending();
  workspace_->pump();
  EXPECT_FALSE(app().plan_view().is_open());
  EXPECT_EQ(probe_rows(), "3");

  explain("DELETE FROM explain_probe WHERE id > 1", ExplainMode::Analyze);
  ASSERT_TRUE(app().pending_confirmation().has_value());
  app().confirm_pending();
  workspace_->pump();
  ASSERT_TRUE(app().plan_view().is_open()) << app().status_line_text();
  EXPECT_EQ(app().plan_view().plan()->mode, ExplainMode::Analyze);
  // What the user confirmed happened: the rows are gone.
  EXPECT_EQ(probe_rows(), "1");
}

TEST_P(ExplainTest, AnalysedJoinReportsWhatHappened) {
  if (GetParam() == Server::Sqlite) {
    GTEST_SKIP() << "SQLite does not analyse statements";
  }
  // The self-join pairs id 1 with 2 and id 2 with 3, so two rows result. Being a SELECT, it is
  // analysed without a confirmation.
  explain("SELECT a.label, b.label FROM explain_probe a JOIN explain_probe b ON b.id = a.id + 1 "
          "ORDER BY a.label",
          ExplainMode::Analyze);
  EXPECT_FALSE(app().pending_confirmation().has_value());
  ASSERT_TRUE(app().plan_view().is_open()) << app().status_line_text();
  // Flattens the plan tree into display rows; each row points back at its node.
  const PlanRows rows = plan_rows(app().plan_view().plan()->root);
  ASSERT_GE(rows.rows.size(), 2u);
  bool any_actual = false;
  for (const PlanRow& row : rows.rows) {
    // At least one node must carry a measured row count, which only Analyze provides.
    any_actual = any_actual || row.node->actual_rows.has_value();
  }
  EXPECT_TRUE(any_actual);
  // Exactly one row is marked costliest when the plan has a measure to compare, and none when it
  // has none.
  EXPECT_EQ(std::count_if(rows.rows.begin(), rows.rows.end(),
                          [](const PlanRow& row) { return row.costliest; }),
            rows.measure == PlanMeasure::None ? 0 : 1);
  // Two joined reads of the table show in the tree.
  std::size_t reads = 0;
  for (const PlanRow& row : rows.rows) {
    // A read may be reported by table name or by its alias, so either form counts. Exactly two
    // such nodes are expected, one for each side of the join.
    reads += row.node->relation.find("explain_probe") != std::string::npos ||
                     row.node->relation == "a" || row.node->relation == "b"
                 ? 1
                 : 0;
  }
  EXPECT_EQ(reads, 2u);
}

TEST_P(ExplainTest, ControlEOpensThePlanAndTheViewTakesTheKeyboard) {
  set_editor("SELECT * FROM explain_probe WHERE id = 2");
  wexo_ui::KeyPress press{wexo_ui::Key::character_key(U'e'), "e", {}, false};
  press.modifiers.control = true;
  app().handle_event(press);
  workspace_->pump();
  ASSERT_TRUE(app().plan_view().is_open()) << app().status_line_text();
  // Focus is moved onto the plan directly, so the checks that follow read the view's own keyboard
  // handling.
  app().set_focus({FocusStop::Plan, 0});
  const auto tree = app().accessibility();
  ASSERT_TRUE(tree.has_value());
  const wexo_ui::AccessNode* view = tree->find("db.plan");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->states.focused);
  EXPECT_NE(view->find("db.plan.node:0"), nullptr);
  ASSERT_NE(view->find(std::string(kPlanRawAction)), nullptr);
  // R shows the engine's own text, and the node shows it for reading.
  app().handle_event(wexo_ui::KeyPress{wexo_ui::Key::character_key(U'r'), "r", {}, false});
  EXPECT_TRUE(app().plan_view().raw_shown());
  EXPECT_EQ(app().accessibility()->find("db.plan")->value, app().plan_view().plan()->raw);
  EXPECT_TRUE(app().perform_semantic_action(kPlanCloseAction, {}));
  EXPECT_FALSE(app().plan_view().is_open());
}

// Each test runs three times, once per engine, named by server_name.
INSTANTIATE_TEST_SUITE_P(Engines, ExplainTest,
                         ::testing::Values(Server::Sqlite, Server::Postgres, Server::Mariadb),
                         server_name);

}  // namespace
}  // namespace db_client
