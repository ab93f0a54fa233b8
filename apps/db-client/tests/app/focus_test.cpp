// Keyboard focus and modality through a real workspace: the editor never holds the keys
// while hidden, the confirmation card is modal on whichever tab, the resize menu never
// outlives its tab, the divider answers assistive technology without a click, and Tab walks
// the controls in reading order.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <functional>

#include "app_harness.h"
#include "actions/payload.h"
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
using testing::next_stop_key;

// Builds Control plus `pressed` with empty text, as used for Control+Enter and Control+N.
KeyPress control(Key pressed) {
  KeyPress press{pressed, "", {}, false};
  press.modifiers.control = true;
  return press;
}


// A press followed by a release at the same point; the pump lets the click's effects land before
// the caller checks them. The secondary button opens the divider's menu.
void click(Harness& workspace, wexo_ui::Point point,
           wexo_ui::PointerButton button = wexo_ui::PointerButton::Primary) {
  workspace.app().handle_event(wexo_ui::PointerPress{point, button, {}});
  workspace.app().handle_event(wexo_ui::PointerRelease{point, button, {}});
  workspace.pump();
}

// Types through Qt, to whatever widget holds Qt's focus (the native editor while it has it).
void type_keys(Harness& workspace, const char* text) {
  // Falls back to the host widget when no widget holds Qt's focus.
  QWidget* target = QApplication::focusWidget();
  QTest::keyClicks(target != nullptr ? target : &workspace.host(), text);
  workspace.pump();
}

// Finds the Qt accessible interface with `id` under the workspace root, or null when no node has
// it.
QAccessibleInterface* access_node(Harness& workspace, const char* id) {
  return testing::node_with_id(testing::workspace_root(workspace), id);
}

// The deepest focused node of the workspace's tree, by id; empty when none.
std::string focused_node(const wexo_ui::AccessNode& node) {
  // Children are searched before the node itself, so a focused descendant wins over a focused
  // ancestor.
  for (const wexo_ui::AccessNode& child : node.children) {
    if (std::string found = focused_node(child); !found.empty()) {
      return found;
    }
  }
  return node.states.focused ? node.id : std::string();
}

void focus_editor(Harness& workspace) {
  // Both checks are needed: the workspace's focus stop and the editor's own focus are kept
  // separately.
  click(workspace, centre(workspace.app().layout().editor));
  ASSERT_EQ(workspace.app().focus().stop, FocusStop::Editor);
  ASSERT_TRUE(workspace.app().editor().focused());
}

TEST(FocusTest, EveryWayOfLeavingTheQueryTabTakesTheKeysFromTheEditor) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> leave;
  };
  // Four ways of leaving the Query tab. After each, typed keys must leave the shared text equal to
  // kSampleQuery.
  const std::vector<Case> cases = {
      {"a click on the Data tab",
       [](Harness& workspace) {
         // Tab hit 1 is the Data tab, next to Query at 0.
         click(workspace, centre(workspace.app().layout().tab_hits.at(1).rect));
       }},
      {"the tab keys",
       [](Harness& workspace) {
         workspace.app().set_focus({FocusStop::Tabs, 0});
         workspace.app().handle_event(key(NamedKey::Right));
         workspace.pump();
       }},
      {"Browse rows from the command search",
       [](Harness& workspace) {
         // Control+K opens the command search; "tracks" and Return pick Browse rows for that
         // table.
         QTest::keyClick(&workspace.host(), Qt::Key_K, Qt::ControlModifier);
         workspace.pump();
         QTest::keyClicks(&workspace.host(), "tracks");
         workspace.pump();
         QTest::keyClick(&workspace.host(), Qt::Key_Return);
         workspace.pump();
       }},
      {"the tab's accessibility action",
       [](Harness& workspace) {
         access_node(workspace, "db.tab:structure")
             ->actionInterface()
             ->doAction(QAccessibleActionInterface::pressAction());
         workspace.pump();
       }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    // A fresh workspace per case keeps one way of leaving from affecting the next.
    auto workspace = testing::sample_workspace();
    focus_editor(*workspace);
    one.leave(*workspace);
    ASSERT_NE(workspace->session().selected_tab, WorkspaceTab::Query);
    EXPECT_FALSE(workspace->app().editor().focused());
    EXPECT_NE(workspace->app().focus().stop, FocusStop::Editor);
    // type_keys sends to Qt's focus widget, so text would land in the shared document if the
    // native editor still held it.
    type_keys(*workspace, "xyz");
    EXPECT_EQ(read_editor_text(workspace->document()), kSampleQuery)
        << "nothing typed reaches the shared text";
  }
}

// Control+Enter from the Data tab switches to Query before asking, so the card appears beside the
// statement it is about.
TEST(FocusTest, ControlEnterOnAnotherTabShowsTheQueryTabFirst) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  ASSERT_TRUE(app.perform_semantic_action("db.editor.sql", std::string("DELETE FROM invoices")));
  ASSERT_TRUE(app.perform_semantic_action("db.tab:data", {}));
  workspace->pump();
  app.handle_event(control(Key::named(NamedKey::Enter)));
  EXPECT_EQ(workspace->session().selected_tab, WorkspaceTab::Query);
  EXPECT_EQ(app.pending_confirmation(), "DELETE FROM invoices") << "asked where it is seen";
}

TEST(FocusTest, TheConfirmationIsModalOnWhicheverTab) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  DbSession& session = workspace->session();
  focus_editor(*workspace);
  ASSERT_TRUE(app.perform_semantic_action("db.tab:data", {}));
  workspace->pump();
  // The card is raised while the Data tab is showing. The active connection, table and result
  // generation are recorded to prove that nothing below acts while it is shown.
  app.set_pending_confirmation("DELETE FROM tracks");
  workspace->pump();
  const std::string active = workspace->active_id();
  const std::optional<TableRef> table = session.selected_table;
  const std::uint64_t generation = session.result_generation;

  struct Inert {
    const char* name;
    std::function<void()> act;
  };
  // A copy of the layout from when the card appeared, so each click lands where the control stood
  // and not on the card's own buttons.
  const LayoutCache layout = app.layout();
  const std::vector<Inert> inert = {
      {"another connection's row",
       [&] { click(*workspace, centre(layout.connection_row_hits.at(1).rect)); }},
      {"the Query tab", [&] { click(*workspace, centre(layout.tab_hits.at(0).rect)); }},
      {"the tree", [&] { click(*workspace, {layout.tree.x0 + 60, layout.tree.y0 + 60}); }},
      {"New connection", [&] { click(*workspace, centre(layout.new_connection)); }},
      {"typing", [&] { type_keys(*workspace, "xyz"); }},
      {"Control+N", [&] { app.handle_event(control(Key::character_key(U'n'))); }},
      {"Tab", [&] { app.handle_event(key(NamedKey::Tab)); }},
      {"a tab's semantic action", [&] { EXPECT_FALSE(app.perform_semantic_action("db.tab:query", {})); }},
      {"a typed operation",
       [&] {
         // Typed operations are refused too; they report OperationFailed with
         // kOperationRefusedConfirmation rather than waiting behind the card.
         const auto begun = app.begin_typed_operation(
             {}, encode_db_operation(db_operation::BrowseTable{active, "main", "albums"}),
             wexo_actions::Completion::Background);
         ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(begun));
         EXPECT_EQ(std::get<wexo_actions::OperationFailed>(begun).message,
                   kOperationRefusedConfirmation);
       }},
  };
  for (const Inert& one : inert) {
    SCOPED_TRACE(one.name);
    one.act();
    workspace->pump();
    EXPECT_EQ(app.pending_confirmation(), "DELETE FROM tracks");
    EXPECT_EQ(workspace->active_id(), active);
    EXPECT_EQ(session.selected_tab, WorkspaceTab::Data);
    EXPECT_EQ(session.selected_table, table);
    EXPECT_FALSE(app.dialog().is_open());
    // While the card is shown, no control keeps a focus stop.
    EXPECT_EQ(app.focus().stop, FocusStop::None);
    EXPECT_EQ(read_editor_text(workspace->document()), kSampleQuery);
  }
  const std::optional<wexo_ui::AccessNode> card = app.accessibility();
  EXPECT_EQ(card->id, "db.confirmation") << "assistive technology sees only the card";
  // Only the card is exposed, with its two children.
  EXPECT_EQ(card->children.size(), 2u);

  click(*workspace, centre(app.layout().confirm_cancel));
  EXPECT_FALSE(app.pending_confirmation().has_value()) << "Cancel acts on the data tab";
  // Cancel leaves the generation unchanged, so no statement ran.
  EXPECT_EQ(session.result_generation, generation);

  app.set_pending_confirmation("DELETE FROM tracks");
  workspace->pump();
  click(*workspace, centre(app.layout().confirm_run));
  EXPECT_FALSE(app.pending_confirmation().has_value());
  // Run advances the generation by one, and tracks has rows for the DELETE to affect.
  EXPECT_EQ(session.result_generation, generation + 1) << "Run acts on the data tab";
  EXPECT_GT(session.query_result->affected_rows.value_or(0), 0u);
}

// A secondary click on the divider opens its resize menu. Each case then acts elsewhere, and the
// menu must close so that a later Enter neither chooses a hidden item nor changes the manual
// height.
TEST(FocusTest, TheResizeMenuNeverOutlivesItsTab) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> act;
  };
  const std::vector<Case> cases = {
      {"Browse rows from the command search",
       [](Harness& workspace) {
         const auto begun = workspace.app().begin_typed_operation(
             {}, encode_db_operation(db_operation::BrowseTable{workspace.active_id(), "main",
                                                               "tracks"}),
             wexo_actions::Completion::Immediate);
         // With Immediate completion the browse has already finished when begin_typed_operation
         // returns.
         ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationDone>(begun));
       }},
      {"a tab's semantic action",
       [](Harness& workspace) { workspace.app().perform_semantic_action("db.tab:data", {}); }},
      {"another action",
       [](Harness& workspace) { workspace.app().perform_semantic_action("db.query.snippets", {}); }},
      {"a shortcut",
       [](Harness& workspace) {
         workspace.app().handle_event(control(Key::named(NamedKey::Enter)));
       }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    auto workspace = testing::sample_workspace();
    DbClientApp& app = workspace->app();
    click(*workspace, centre(app.layout().divider), wexo_ui::PointerButton::Secondary);
    ASSERT_TRUE(app.resize_menu_open());
    one.act(*workspace);
    workspace->pump();
    EXPECT_FALSE(app.resize_menu_open());
    // Height is recorded before Enter so any change made by a hidden menu item would show.
    const double height = app.query_height().manual_height;
    EXPECT_EQ(app.handle_event(key(NamedKey::Enter)), EventResult::Ignored)
        << "Enter reaches nothing hidden";
    workspace->pump();
    EXPECT_EQ(app.query_height().manual_height, height);
  }
}

TEST(FocusTest, TheDividerAnswersAssistiveTechnologyWithoutAClick) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The editor's height before any manual change. One increase makes the manual height this plus
  // kQueryHeightStep.
  const double automatic = app.layout().editor.height();
  QAccessibleInterface* divider = access_node(*workspace, "db.query-divider");
  ASSERT_NE(divider, nullptr);
  ASSERT_FALSE(app.divider().focused());
  divider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  workspace->pump();
  EXPECT_DOUBLE_EQ(app.query_height().manual_height, automatic + kQueryHeightStep);
  access_node(*workspace, "db.query-divider")
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::showMenuAction());
  workspace->pump();
  EXPECT_TRUE(app.resize_menu_open());

  // A FocusRequest is what finally moves the keyboard to the divider; the actions above worked
  // while it had none.
  ASSERT_TRUE(app.perform_semantic_action("db.query-divider", wexo_ui::FocusRequest{}));
  EXPECT_TRUE(app.divider().focused()) << "the divider takes the keyboard";
  EXPECT_EQ(focused_node(*app.accessibility()), "db.query-divider");
}

TEST(FocusTest, TabWalksTheControlsInReadingOrderAndAccessibilityFollows) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  struct Stop {
    WorkspaceFocus focus;
    std::string node;
  };
  // Twelve stops in reading order, each with the accessibility id that must report focus when it
  // holds the keyboard.
  const std::vector<Stop> order = {
      {{FocusStop::Connection, 0}, "db.connection:" + workspace->active_id()},
      {{FocusStop::Connection, 1}, "db.connection:" + workspace->session().profiles[1].id.to_string()},
      {{FocusStop::Connection, 2}, "db.connection:" + workspace->session().profiles[2].id.to_string()},
      {{FocusStop::NewConnection, 0}, "db.new-connection"},
      {{FocusStop::Tree, 0}, "db.schema:main"},
      {{FocusStop::Tabs, 0}, "db.tab:query"},
      {{FocusStop::Run, 0}, "db.query.run"},
      {{FocusStop::Snippets, 0}, "db.query.snippets"},
      {{FocusStop::Explain, 0}, "db.query.explain"},
      {{FocusStop::Editor, 0}, "db.editor.sql"},
      {{FocusStop::Divider, 0}, "db.query-divider"},
      {{FocusStop::Grid, 0}, "db.query-results"},
  };
  app.set_focus({FocusStop::Tree, 0});  // puts the tree's cursor on its first row
  // Focus is cleared so that the first Tab lands on the first stop.
  app.set_focus({});
  // Plain Tab everywhere but in the editor, where it indents and Control+Tab moves on.
  for (const Stop& stop : order) {
    // Focus is read before the press: in the editor plain Tab indents, so Control+Tab is used to
    // leave it.
    const bool in_editor = app.focus().stop == FocusStop::Editor;
    EXPECT_EQ(app.handle_event(in_editor ? next_stop_key() : key(NamedKey::Tab)),
              EventResult::Consumed);
    workspace->pump();
    EXPECT_EQ(app.focus(), stop.focus) << stop.node;
    EXPECT_EQ(focused_node(*app.accessibility()), stop.node);
  }
  EXPECT_FALSE(app.editor().focused());
  app.handle_event(next_stop_key());
  // From the last stop, the Grid, Control+Tab returns to the first connection.
  EXPECT_EQ(app.focus(), order.front().focus) << "Control+Tab wraps round";
  // Going back from the first stop wraps to the Grid, then walks the list in reverse.
  for (auto stop = order.rbegin(); stop != order.rend(); ++stop) {
    app.handle_event(next_stop_key(/*backwards=*/true));
    EXPECT_EQ(app.focus(), stop->focus) << "Control+Shift+Tab goes back: " << stop->node;
  }
  app.set_focus({FocusStop::Grid, 0});
  app.handle_event(key(NamedKey::Tab, /*shift=*/true));
  EXPECT_EQ(app.focus().stop, FocusStop::Divider);
  EXPECT_TRUE(app.divider().focused());
  app.handle_event(key(NamedKey::Tab, /*shift=*/true));
  EXPECT_TRUE(app.editor().focused()) << "the editor takes the keyboard when Tab reaches it";
  EXPECT_EQ(app.handle_event(key(NamedKey::Tab)), EventResult::Ignored)
      << "in the editor Tab is the editor's own (it indents)";
  EXPECT_EQ(app.focus().stop, FocusStop::Editor);
}

TEST(FocusTest, ANarrowWindowsSidebarOpensFromTheKeyboard) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // At 700 wide the sidebar's rows are hidden, so Tab reaches only its toggle before the tabs.
  workspace->host().resize(700, 800);
  workspace->pump();
  app.set_focus({});
  app.handle_event(key(NamedKey::Tab));
  EXPECT_EQ(app.focus().stop, FocusStop::SidebarToggle) << "the sidebar's rows are hidden";
  app.handle_event(key(NamedKey::Tab));
  EXPECT_EQ(app.focus().stop, FocusStop::Tabs);
  // Shift+Tab returns to the toggle, and Enter opens the sidebar, which puts its rows back in the
  // walk.
  app.handle_event(key(NamedKey::Tab, /*shift=*/true));
  app.handle_event(key(NamedKey::Enter));
  workspace->pump();
  ASSERT_EQ(app.sidebar().open, SidebarOverride::Open);
  app.handle_event(key(NamedKey::Tab));
  EXPECT_EQ(app.focus(), (WorkspaceFocus{FocusStop::Connection, 0})) << "then its rows";
}

TEST(FocusTest, TheTreeMovesOpensClosesAndBrowsesByKeys) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.set_focus({FocusStop::Tree, 0});
  const auto cursor_node = [&] { return focused_node(*app.accessibility()); };
  const auto press = [&](NamedKey name) {
    EXPECT_EQ(app.handle_event(key(name)), EventResult::Consumed);
    workspace->pump();
  };
  ASSERT_EQ(cursor_node(), "db.schema:main");
  // Left closes the schema and Right reopens it. The second Right's effect is not checked; Down
  // then moves to a table row.
  press(NamedKey::Left);
  EXPECT_FALSE(app.tree().is_schema_expanded("main")) << "Left closes";
  press(NamedKey::Right);
  EXPECT_TRUE(app.tree().is_schema_expanded("main")) << "Right opens";
  press(NamedKey::Right);
  press(NamedKey::Down);
  const std::string second = cursor_node();
  // Table ids hold "db.table:main", a NUL and the table name. The pointer-and-length constructor
  // keeps the NUL in the 14-character prefix, which a plain literal would end at, so substr(14)
  // yields the table name.
  EXPECT_TRUE(second.starts_with(std::string("db.table:main\0", 14))) << "Down moves to a table";
  press(NamedKey::Up);
  press(NamedKey::Down);
  EXPECT_EQ(cursor_node(), second);
  const std::string table = second.substr(14);
  // The tree cursor's row index; an opened table's first column sits one row below it.
  const std::size_t table_row = app.tree_cursor();
  press(NamedKey::Right);
  EXPECT_TRUE(app.tree().is_table_expanded("main", table)) << "Right opens the columns";
  press(NamedKey::Down);
  EXPECT_EQ(app.tree_cursor(), table_row + 1);
  press(NamedKey::Left);
  EXPECT_EQ(app.tree_cursor(), table_row) << "Left on a column goes to its table";
  // Enter on a table row browses it: the Data tab opens with that table and a loaded page.
  press(NamedKey::Enter);
  EXPECT_EQ(workspace->session().selected_tab, WorkspaceTab::Data) << "Enter browses";
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", table}));
  ASSERT_TRUE(workspace->session().table_page.has_value());
}

TEST(FocusTest, TheGridsKeysMoveTheActiveCellAndScrollItIntoView) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Two hundred rows, so row indexes run from 0 to 199.
  app.run_sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
      "SELECT i FROM n");
  workspace->pump();
  app.set_focus({FocusStop::Grid, 0});
  struct Case {
    KeyPress press;
    std::size_t active_row;
    std::size_t first_row;
  };
  const std::size_t page = app.query_grid().visible_rows();
  KeyPress end = key(NamedKey::End);
  end.modifiers.control = true;
  KeyPress home = key(NamedKey::Home);
  home.modifiers.control = true;
  // The first row shown scrolls only as far as needed to keep the active row in view. PageDown
  // from row 1 lands on 1 + page, with first_row at active - page + 1 = 2. Control+End puts row
  // 199 at the bottom, so with a page of 20 first_row is 180. Up to 198 stays in view without
  // scrolling.
  const std::vector<Case> cases = {
      {key(NamedKey::Down), 0, 0},  // the first key shows where the keyboard is
      {key(NamedKey::Down), 1, 0},
      {key(NamedKey::PageDown), 1 + page, 2},
      {end, 199, 200 - page},
      {key(NamedKey::Up), 198, 200 - page},
      {home, 0, 0},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(app.handle_event(one.press), EventResult::Consumed);
    ASSERT_TRUE(app.query_grid().selection.has_value());
    EXPECT_EQ(app.query_grid().selection->active.row, one.active_row);
    EXPECT_EQ(app.query_grid().first_row, one.first_row);
  }
}

}  // namespace
}  // namespace db_client
