// Input routing, the query divider and resize menu, and the accessibility tree as Qt's
// accessibility API exposes it, on a real workspace painted offscreen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

#include "app_harness.h"
#include "doc/editor_text.h"

namespace db_client {
namespace {

using testing::Harness;
using wexo_ui::EventResult;
using wexo_ui::Key;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;

using testing::centre;
using testing::key;

// Only a press is sent, without its release, so callers that need a click send the release
// themselves.
EventResult press_at(DbClientApp& app, wexo_ui::Point point) {
  return app.handle_event(wexo_ui::PointerPress{point, wexo_ui::PointerButton::Primary, {}});
}

TEST(InteractionTest, DividerKeysAndMenuPostHeightCommands) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const double automatic = app.layout().editor.height();
  ASSERT_GT(automatic, 0.0);
  // The divider's accessible value names the mode and the height rounded to whole pixels.
  EXPECT_EQ(app.divider().accessibility(app.query_height(), automatic).value,
            "Automatic, " + std::to_string(std::lround(automatic)) + " pixels");

  ASSERT_EQ(press_at(app, centre(app.layout().divider)), EventResult::Consumed);
  ASSERT_TRUE(app.divider().focused());
  ASSERT_EQ(app.handle_event(wexo_ui::PointerRelease{centre(app.layout().divider),
                                                     wexo_ui::PointerButton::Primary, {}}),
            EventResult::Consumed);
  // Three Down presses add 72 pixels, 24 per step, and switch the height to manual.
  for (int press = 0; press < 3; ++press) {
    EXPECT_EQ(app.handle_event(key(NamedKey::Down)), EventResult::Consumed);
    workspace->one_frame();
  }
  EXPECT_TRUE(app.query_height().manual);
  EXPECT_DOUBLE_EQ(app.query_height().manual_height, automatic + 72);
  EXPECT_TRUE(app.divider()
                  .accessibility(app.query_height(), app.layout().editor.height())
                  .value->starts_with("Manual, "));

  // Home returns to automatic mode, and the editor goes back to its original height.
  EXPECT_EQ(app.handle_event(key(NamedKey::Home)), EventResult::Consumed);
  workspace->one_frame();
  EXPECT_FALSE(app.query_height().manual);
  EXPECT_DOUBLE_EQ(app.layout().editor.height(), automatic);

  // Forty steps of -24 pixels would pass well below zero, but the manual height is clamped at 0.
  for (int press = 0; press < 40; ++press) {
    app.adjust_query_height(-24);
  }
  EXPECT_EQ(app.query_height().manual_height, 0.0) << "never negative";

  // The menu's reset works whether the menu is open or not; its increase equals Arrow Down.
  EXPECT_TRUE(app.perform_semantic_action("db.reset-query-height", {}));
  workspace->one_frame();
  EXPECT_FALSE(app.query_height().manual);
  // The menu's increase action starts from the automatic height and adds the same 24 pixels as one
  // Down press.
  EXPECT_TRUE(app.perform_semantic_action("db.increase-query-height", {}));
  workspace->one_frame();
  EXPECT_DOUBLE_EQ(app.query_height().manual_height, automatic + 24);

  ASSERT_EQ(app.handle_event(wexo_ui::PointerPress{centre(app.layout().divider),
                                                   wexo_ui::PointerButton::Secondary, {}}),
            EventResult::Consumed);
  EXPECT_TRUE(app.resize_menu_open());
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  const wexo_ui::AccessNode* menu = tree->find("db.query-resize-menu");
  ASSERT_NE(menu, nullptr);
  // The resize menu has three items, with reset third. It has bounds, so it is laid out and can be
  // pressed.
  ASSERT_EQ(menu->children.size(), 3u);
  EXPECT_EQ(menu->children[2].id, "db.reset-query-height");
  EXPECT_TRUE(menu->children[2].bounds.has_value());
}

TEST(InteractionTest, EscapeDismissesInItsOrder) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Both the snippets menu and a pending confirmation are open, and the confirmation is dismissed
  // first.
  ASSERT_TRUE(app.perform_semantic_action("db.query.snippets", {}));
  app.set_pending_confirmation("DELETE FROM tracks");
  EXPECT_EQ(app.handle_event(key(NamedKey::Escape)), EventResult::Consumed);
  EXPECT_FALSE(app.pending_confirmation().has_value());
  EXPECT_TRUE(app.snippets_menu_open()) << "one Escape, one dismissal";
  EXPECT_EQ(app.handle_event(key(NamedKey::Escape)), EventResult::Consumed);
  EXPECT_FALSE(app.snippets_menu_open());
  // Once nothing is left to close, Escape is reported Ignored so the event can go on to the
  // editor.
  EXPECT_EQ(app.handle_event(key(NamedKey::Escape)), EventResult::Ignored)
      << "nothing left to dismiss in a wide window: the editor gets it";
}

TEST(InteractionTest, PointerAndWheel) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.run_sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
      "SELECT i FROM n");
  workspace->pump();
  const wexo_ui::Rect grid = app.layout().query_grid;
  // A wheel step of one line downwards (dy -1) moves first_row by three rows.
  EXPECT_EQ(app.handle_event(wexo_ui::Wheel{centre(grid), 0, -1, wexo_ui::WheelUnit::Lines, {}}),
            EventResult::Consumed);
  EXPECT_EQ(app.query_grid().first_row, 3u) << "one line scrolls three rows";
  workspace->pump();
  EXPECT_EQ(app.accessibility()->find("db.query-results")->value,
            result_summary(*workspace->session().query_result));

  // Pressing another profile's row connects it (the worker replaces the connection).
  ConnectionProfile scratch = new_profile("Scratch", Engine::Sqlite);
  scratch.file_path = ":memory:";
  // The profile is pushed straight into the session, and pump lays out its row before the hits are
  // searched.
  app.session().profiles.push_back(scratch);
  workspace->pump();
  const IndexedRect* row = nullptr;
  for (const IndexedRect& hit : app.layout().connection_row_hits) {
    // The loop keeps the last hit whose index is 3, the position the pushed profile takes here.
    row = hit.index == 3 ? &hit : row;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(press_at(app, centre(row->rect)), EventResult::Consumed);
  workspace->pump();
  EXPECT_EQ(app.session().active()->id, scratch.id);
  EXPECT_TRUE(app.session().connected);

  // The data tab without a selected table sends nothing.
  app.session().selected_table.reset();
  const IndexedRect& data_tab = app.layout().tab_hits.at(1);
  EXPECT_EQ(press_at(app, centre(data_tab.rect)), EventResult::Consumed);
  EXPECT_EQ(app.session().selected_tab, WorkspaceTab::Data);
  EXPECT_EQ(app.session().worker.outstanding(), 0u);
}

TEST(InteractionTest, TypingOnTheDataTabNeverReachesTheEditor) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  ASSERT_TRUE(app.perform_semantic_action("db.tab:data", {}));
  workspace->pump();
  // Keys go both to the host and to whatever widget Qt reports as focused. The editor's text and
  // the shared document must both still equal kSampleQuery.
  QTest::keyClicks(&workspace->host(), "xyz");
  if (QWidget* focus = QApplication::focusWidget()) {
    QTest::keyClicks(focus, "xyz");
  }
  workspace->pump();
  EXPECT_EQ(app.editor().text(), kSampleQuery);
  EXPECT_EQ(read_editor_text(workspace->document()), kSampleQuery);
}

using testing::node_with_id;
using testing::workspace_root;

TEST(InteractionTest, AccessibilityThroughQt) {
  auto empty = testing::empty_workspace();
  QAccessibleInterface* empty_root = workspace_root(*empty);
  ASSERT_NE(empty_root, nullptr);
  EXPECT_EQ(empty_root->text(QAccessible::Name).toStdString(), "No connection yet")
      << "with no profiles the empty-state panel describes the window";

  auto workspace = testing::sample_workspace();
  QAccessibleInterface* root = workspace_root(*workspace);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(QAccessible::Name).toStdString(), "Database Client");
  EXPECT_EQ(root->role(), QAccessible::Pane) << "the window's content, never a second application";

  const std::string sample_id = workspace->active_id();
  const std::string other_id = workspace->session().profiles[1].id.to_string();
  EXPECT_NE(node_with_id(root, QString::fromStdString("db.connection:" + sample_id)), nullptr);
  EXPECT_EQ(node_with_id(root, QString::fromStdString("db.connection.remove:" + sample_id)),
            nullptr)
      << "the sample profile cannot be removed";
  EXPECT_NE(node_with_id(root, QString::fromStdString("db.connection.remove:" + other_id)),
            nullptr);
  // The length 20 keeps the NUL byte between schema and table in the id. A plain C-string
  // constructor would stop at "db.table:main".
  const QString tracks = QString::fromStdString(std::string("db.table:main\0tracks", 20));
  QAccessibleInterface* table = node_with_id(root, tracks);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(QAccessible::Name).toStdString(), "tracks");
  EXPECT_EQ(table->text(QAccessible::Description).toStdString(), "Table");
  // In a wide window the sidebar is already shown, so no toggle node is exposed.
  EXPECT_EQ(node_with_id(root, "db.sidebar.toggle"), nullptr) << "wide window, sidebar shown";

  {
    // The editor's SQL is set through its semantic action. Qt's press action on the run button
    // then runs it, which the first column named n confirms.
    ASSERT_TRUE(workspace->app().perform_semantic_action("db.editor.sql",
                                                         std::string("SELECT 99 AS n")));
    workspace->pump();
    QAccessibleInterface* run = node_with_id(workspace_root(*workspace), "db.query.run");
    ASSERT_NE(run, nullptr);
    ASSERT_NE(run->actionInterface(), nullptr);
    run->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    workspace->pump();
    EXPECT_EQ(workspace->session().query_result->columns.at(0), "n");
  }
}

}  // namespace
}  // namespace db_client
