// What the workspace says about a statement before and after it runs: several statements
// in the editor, read-only WITH queries, which "run" actions are marked destructive, and the
// words of a summary.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "actions/hex_path_id.h"
#include "app_harness.h"
#include "doc/records.h"

namespace db_client {
namespace {

using testing::Harness;

// The SQL goes in through the editor's semantic action, then a pump lets the session see the new
// text.
void set_editor(Harness& workspace, std::string sql) {
  ASSERT_TRUE(workspace.app().perform_semantic_action("db.editor.sql", std::move(sql)));
  workspace.pump();
}

// Control+Enter with no other modifier, built as a framework KeyPress and sent straight to
// handle_event instead of through Qt.
wexo_ui::KeyPress control_enter() {
  return wexo_ui::KeyPress{wexo_ui::Key::named(wexo_ui::NamedKey::Enter), "",
                           {.shift = false, .control = true, .alt = false, .meta = false},
                           false};
}

TEST(StatementFeedbackTest, SeveralStatementsSayAtOnceHowToRunOne) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::uint64_t generation = workspace->session().result_generation;
  // Four lines, but only three statements: the comment line is not a statement, and the semicolon
  // inside 'a;b' does not split one.
  set_editor(*workspace, "SELECT 1;\n-- the next one\nDELETE FROM tracks;\nSELECT 'a;b';\n");

  EXPECT_EQ(app.handle_event(control_enter()), wexo_ui::EventResult::Consumed);
  // Said before any frame and without the worker: nothing was sent, nothing is parked.
  EXPECT_EQ(status_text(workspace->session().status),
            "The editor holds 3 statements: Control+Shift+Enter runs the one at the caret");
  EXPECT_TRUE(std::holds_alternative<StatusInformation>(workspace->session().status));
  EXPECT_FALSE(app.pending_confirmation().has_value());
  EXPECT_EQ(workspace->session().worker.outstanding(), 0u);
  // The generation is unchanged even after a pump, which confirms that nothing ran.
  workspace->pump();
  EXPECT_EQ(workspace->session().result_generation, generation);

  // One statement with a trailing semicolon and comment is one statement.
  set_editor(*workspace, "SELECT 1 AS one; -- done");
  EXPECT_EQ(app.handle_event(control_enter()), wexo_ui::EventResult::Consumed);
  workspace->pump();
  EXPECT_EQ(workspace->session().result_generation, generation + 1);
  // "1 row " is 6 bytes and the middle dot is 2 bytes in UTF-8, so the first 8 bytes hold the
  // whole prefix.
  EXPECT_EQ(status_text(workspace->session().status).substr(0, 8), "1 row \xC2\xB7");
}

TEST(StatementFeedbackTest, AReadOnlyWithRunsAndAWritingOneAsks) {
  struct Case {
    const char* sql;
    bool asks;
  };
  // The recursive WITH only reads, so it runs at once; the WITH that ends in DELETE waits for
  // confirmation, and the generation moves only when the query ran.
  const Case cases[] = {
      {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
       "SELECT count(*) AS total FROM n",
       false},
      {"WITH cheap AS (SELECT track_id FROM tracks WHERE unit_price < 1) "
       "DELETE FROM tracks WHERE track_id IN (SELECT track_id FROM cheap)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto workspace = testing::sample_workspace();
    DbClientApp& app = workspace->app();
    const std::uint64_t generation = workspace->session().result_generation;
    set_editor(*workspace, c.sql);
    app.handle_event(control_enter());
    EXPECT_EQ(app.pending_confirmation().has_value(), c.asks);
    workspace->pump();
    EXPECT_EQ(workspace->session().result_generation, generation + (c.asks ? 0 : 1));
  }
}

// If the resource or its "run" action is missing, the EXPECTs record the failure and the function
// returns false.
bool run_is_destructive(Harness& workspace, const std::string& resource_id) {
  const std::optional<wexo_actions::Resource> resource = workspace.app().lookup_resource(resource_id);
  EXPECT_TRUE(resource.has_value()) << resource_id;
  const wexo_actions::ActionSpec* run = resource ? resource->find_action("run") : nullptr;
  EXPECT_NE(run, nullptr) << resource_id;
  return run != nullptr && run->destructive;
}

// History entries and saved queries: the command search asks before a run only when the
// SQL it runs would be asked about in the editor.
TEST(StatementFeedbackTest, RunActionsAreDestructiveOnlyWhenTheirSqlIs) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Each run is pumped before the next one, so both reach recent_queries: the DELETE is the last
  // entry and the SELECT the one before it.
  app.run_sql("SELECT 1");
  workspace->pump();
  app.run_sql("DELETE FROM genres WHERE 0");
  workspace->pump();
  const std::string active = workspace->active_id();
  const auto& recent = workspace->session().recent_queries;
  ASSERT_GE(recent.size(), 2u);
  // A history entry's resource id is a hex path built from the active id and the entry's result
  // generation.
  const auto entry_id = [&](const RecentQuery& entry) {
    return hex_path_id("query-history-entry", {active, std::to_string(entry.result_generation)});
  };
  EXPECT_FALSE(run_is_destructive(*workspace, entry_id(recent[recent.size() - 2])));
  EXPECT_TRUE(run_is_destructive(*workspace, entry_id(recent.back())));

  // Saved queries are checked by their "saved-query:<id>" resource: the read-only SELECT is not
  // destructive, but the UPDATE is.
  const ProfileId reading = ProfileId::random();
  const ProfileId writing = ProfileId::random();
  ASSERT_TRUE(apply_db_action(workspace->document(), save_query_action(reading, "Read", "SELECT 2")));
  ASSERT_TRUE(apply_db_action(workspace->document(),
                              save_query_action(writing, "Write", "UPDATE tracks SET name = name")));
  workspace->pump();
  EXPECT_FALSE(run_is_destructive(*workspace, "saved-query:" + reading.to_string()));
  EXPECT_TRUE(run_is_destructive(*workspace, "saved-query:" + writing.to_string()));
}

}  // namespace
}  // namespace db_client
