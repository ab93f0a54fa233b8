// Editing a table's rows on the Data tab through the real workspace and its worker: a cell
// edited in place stays pending (marked for assistive technology and painted apart) until
// Apply (here from the command search); Review shows the exact statements with their
// parameters; Control+Z undoes step by step; deleting rows asks the destructive confirmation;
// leaving the table, connecting or closing the window with changes pending asks whether to
// apply or discard them first; a SQLite table without a key is edited by its rowid;
// generated columns and views are read-only and say why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app_harness.h"

namespace db_client {
namespace {

using testing::Harness;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;

KeyPress control(char32_t character, bool shift = false) {
  KeyPress press{wexo_ui::Key::character_key(character), {}, false};
  press.modifiers.control = true;
  press.modifiers.shift = shift;
  return press;
}

std::unique_ptr<Harness> workspace_with_pets() {
  auto workspace = testing::sample_workspace();
  workspace->app().run_sql(
      "CREATE TABLE pets (id INTEGER PRIMARY KEY, name TEXT, weight REAL, born DATE)");
  workspace->pump();
  workspace->app().run_sql(
      "INSERT INTO pets VALUES (1, 'Ada', 4.5, '2020-01-01'), (2, 'Bo', NULL, '2021-02-02'), "
      "(3, '', 7.25, NULL)");
  workspace->pump();
  workspace->app().run_sql("CREATE TABLE loose (a INTEGER, b TEXT)");
  workspace->pump();
  workspace->app().run_sql("INSERT INTO loose VALUES (1, 'x')");
  workspace->pump();
  workspace->session().select_table("main", "pets");
  workspace->app().perform_semantic_action("db.tab:data", {});
  workspace->pump();
  return workspace;
}

std::string status(Harness& workspace) {
  return std::string(status_text(workspace.session().status));
}

void press_cell(Harness& workspace, std::size_t row, std::size_t column) {
  const GridState& grid = workspace.app().data_grid();
  const wexo_ui::Rect cells = grid.cells_rect();
  double left = cells.x0;
  for (std::size_t index = 0; index < column; ++index) {
    left += grid.column_widths[index];
  }
  workspace.app().handle_event(wexo_ui::PointerPress{
      {left + 5, cells.y0 + (static_cast<double>(row) + 0.5) * grid.row_height},
      wexo_ui::PointerButton::Primary,
      {}});
}

// Types `text` into the cell editor of (row, column) and presses Enter.
void edit_cell(Harness& workspace, std::size_t row, std::size_t column, std::string text) {
  press_cell(workspace, row, column);
  workspace.app().handle_event(testing::key(NamedKey::F2));
  ASSERT_TRUE(workspace.app().table_editing().editing) << status(workspace);
  workspace.app().table_editing().input.set_text(std::move(text));
  workspace.app().handle_event(testing::key(NamedKey::Enter));
  workspace.pump();
}

// The accessibility description of the grid's cell (row, column), as a screen reader gets it.
std::string cell_description(Harness& workspace, std::size_t row, std::size_t column) {
  const std::optional<wexo_ui::AccessNode> root = workspace.app().accessibility();
  std::string found = "(no such cell)";
  const auto visit = [&](const auto& self, const wexo_ui::AccessNode& node) -> void {
    if (node.cell && node.cell->row == row && node.cell->column == column &&
        node.id.starts_with("db.grid.cell:")) {
      found = node.description.value_or("");
    }
    for (const wexo_ui::AccessNode& child : node.children) {
      self(self, child);
    }
  };
  visit(visit, *root);
  return found;
}

// The rows `sql` reads, each as its cells' texts joined with "|".
std::vector<std::string> query_rows(Harness& workspace, std::string sql) {
  workspace.app().run_sql(std::move(sql));
  workspace.pump();
  std::vector<std::string> rows;
  for (const ResultRow& row : workspace.session().query_result->rows) {
    std::string line;
    for (const CellValue& cell : row) {
      line += (line.empty() ? "" : "|") + cell_text(cell);
    }
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> pets(Harness& workspace) {
  return query_rows(workspace, "SELECT id, name, weight, name IS NULL FROM pets ORDER BY id");
}

TEST(EditRowsTest, EditsStayPendingUntilApplyThenThePageIsReadAgain) {
  auto workspace = workspace_with_pets();
  DbClientApp& app = workspace->app();

  edit_cell(*workspace, 0, 1, "Ada 'the cat'");
  edit_cell(*workspace, 1, 2, "5.5");
  edit_cell(*workspace, 2, 1, "");  // the empty string stays the empty string
  EXPECT_EQ(app.table_editing().changes.count(), 2u) << "an unchanged value is no change";
  EXPECT_EQ(cell_description(*workspace, 0, 1), "edited, not applied yet");
  EXPECT_EQ(cell_description(*workspace, 0, 2), "");
  EXPECT_EQ(cell_text(app.shown_grid_result()->rows[0][1]), "Ada 'the cat'");

  // A number column refuses what is not a number, and the editor stays open with the reason.
  press_cell(*workspace, 0, 2);
  app.handle_event(testing::key(NamedKey::F2));
  app.table_editing().input.set_text("heavy");
  app.handle_event(testing::key(NamedKey::Enter));
  ASSERT_TRUE(app.table_editing().editing);
  EXPECT_EQ(app.table_editing().editing->refusal, "not a number");
  app.handle_event(testing::key(NamedKey::Escape));
  EXPECT_FALSE(app.table_editing().editing);

  // Control+Shift+N: NULL, not the empty string.
  press_cell(*workspace, 2, 2);
  app.handle_event(control(U'n', true));
  workspace->pump();
  EXPECT_EQ(app.table_editing().changes.count(), 3u);

  std::optional<wexo_ui::AccessNode> root = app.accessibility();
  EXPECT_TRUE(app.perform_semantic_action(kReviewChangesAction, {}));
  EXPECT_EQ(app.pending_review(),
            "UPDATE \"main\".\"pets\" SET \"name\" = ? WHERE \"id\" = ? AND \"name\" IS ?;\n"
            "-- 1: 'Ada ''the cat''', 2: 1, 3: 'Ada'\n"
            "UPDATE \"main\".\"pets\" SET \"weight\" = ? WHERE \"id\" = ? AND \"weight\" IS ?;\n"
            "-- 1: '5.5', 2: 2, 3: NULL\n"
            "UPDATE \"main\".\"pets\" SET \"weight\" = ? WHERE \"id\" = ? AND \"weight\" IS ?;\n"
            "-- 1: NULL, 2: 3, 3: 7.25\n");

  // Undo takes back the newest step only.
  app.handle_event(control(U'z'));
  workspace->pump();
  EXPECT_EQ(app.table_editing().changes.count(), 2u);
  EXPECT_EQ(cell_text(app.shown_grid_result()->rows[2][2]), "7.25");

  EXPECT_EQ(pets(*workspace), (std::vector<std::string>{"1|Ada|4.5|0", "2|Bo|NULL|0", "3||7.25|0"}))
      << "nothing is written before Apply";
  // Applied from the command search: its "Apply pending changes".
  QTest::keyClick(&workspace->host(), Qt::Key_K, Qt::ControlModifier);
  workspace->pump();
  QTest::keyClicks(&workspace->host(), "apply pending");
  workspace->pump();
  const wexo_ui::CommandPalette& palette = workspace->host().palette();
  ASSERT_TRUE(palette.selected());
  EXPECT_EQ(palette.rows().at(*palette.selected()).result.entry.title, "Apply pending changes");
  QTest::keyClick(&workspace->host(), Qt::Key_Return);
  workspace->pump();
  EXPECT_TRUE(app.table_editing().changes.empty());
  EXPECT_EQ(status(*workspace), "Saved 2 changes to main.pets");
  EXPECT_EQ(cell_text(workspace->session().table_page->rows[0][1]), "Ada 'the cat'");
  EXPECT_EQ(pets(*workspace),
            (std::vector<std::string>{"1|Ada 'the cat'|4.5|0", "2|Bo|5.5|0", "3||7.25|0"}));
}

TEST(EditRowsTest, NewRowsAndDeletionsAskBeforeApplying) {
  auto workspace = workspace_with_pets();
  DbClientApp& app = workspace->app();

  app.handle_event(control(U'i'));
  workspace->pump();
  ASSERT_EQ(app.shown_grid_result()->rows.size(), 4u);
  EXPECT_EQ(cell_text(app.shown_grid_result()->rows[3][1]), "DEFAULT");
  EXPECT_EQ(cell_description(*workspace, 3, 1), "new row, not applied yet");
  edit_cell(*workspace, 3, 1, "Cy");

  press_cell(*workspace, 1, 0);
  app.handle_event(testing::key(NamedKey::Delete));
  workspace->pump();
  EXPECT_EQ(cell_description(*workspace, 1, 0), "row to delete, not applied yet");

  app.handle_event(control(U's'));
  workspace->pump();
  ASSERT_TRUE(app.pending_confirmation()) << "deleting rows asks first";
  EXPECT_NE(app.pending_confirmation()->find("DELETE FROM \"main\".\"pets\" WHERE \"id\" = ?"),
            std::string::npos);
  app.perform_semantic_action(kConfirmationCancel, {});
  workspace->pump();
  EXPECT_EQ(app.table_editing().changes.count(), 2u) << "a cancelled Apply keeps every edit";

  app.handle_event(control(U's'));
  workspace->pump();
  app.perform_semantic_action(kConfirmationRun, {});
  workspace->pump();
  EXPECT_EQ(status(*workspace), "Saved 2 changes to main.pets");
  EXPECT_EQ(pets(*workspace),
            (std::vector<std::string>{"1|Ada|4.5|0", "3||7.25|0", "4|Cy|NULL|0"}));
}

// The leave question's card as assistive technology reads it: its title and its buttons.
std::vector<std::string> leave_card(Harness& workspace) {
  const std::optional<wexo_ui::AccessNode> root = workspace.app().accessibility();
  if (!root || root->id != "db.leave") {
    return {};
  }
  std::vector<std::string> card{root->label.value_or("")};
  for (const wexo_ui::AccessNode& button : root->children) {
    card.push_back(button.label.value_or("") + (button.states.focused ? " (focused)" : ""));
  }
  return card;
}

TEST(EditRowsTest, LeavingTheTableOrTheConnectionWithPendingChangesAsksFirst) {
  auto workspace = workspace_with_pets();
  DbClientApp& app = workspace->app();
  edit_cell(*workspace, 0, 1, "Ada II");

  // Opening another table asks; Stay (Escape) keeps the table and its change.
  EXPECT_FALSE(
      app.perform_operation(db_operation::BrowseTable{workspace->active_id(), "main", "loose"}));
  workspace->pump();
  EXPECT_EQ(leave_card(*workspace),
            (std::vector<std::string>{"1 pending change on main.pets", "Stay (focused)",
                                      "Discard and go", "Apply and go"}));
  app.handle_event(testing::key(NamedKey::Escape));
  workspace->pump();
  EXPECT_FALSE(app.leave_question());
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "pets"}));
  EXPECT_EQ(app.table_editing().changes.count(), 1u);

  // Apply and go, from the keyboard (Shift+Tab from Stay reaches Apply): saved, then opened.
  EXPECT_TRUE(app.perform_semantic_action(std::string("db.table:main") + '\0' + "loose", {}));
  ASSERT_TRUE(app.leave_question());
  app.handle_event(testing::key(NamedKey::Tab, true));
  app.handle_event(testing::key(NamedKey::Enter));
  workspace->pump();
  EXPECT_FALSE(app.leave_question());
  EXPECT_TRUE(app.table_editing().changes.empty());
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "loose"}));
  EXPECT_EQ(pets(*workspace),
            (std::vector<std::string>{"1|Ada II|4.5|0", "2|Bo|NULL|0", "3||7.25|0"}));

  // Connecting (the same profile again) asks too; Discard and go drops the change and connects.
  workspace->session().select_table("main", "pets");
  workspace->pump();
  edit_cell(*workspace, 1, 1, "Bo II");
  EXPECT_FALSE(app.perform_operation(db_operation::Connect{workspace->active_id()}));
  EXPECT_EQ(leave_card(*workspace),
            (std::vector<std::string>{"1 pending change on main.pets", "Stay (focused)",
                                      "Discard and go", "Apply and go"}));
  EXPECT_TRUE(app.perform_semantic_action(kLeaveDiscard, {}));
  workspace->pump();
  EXPECT_FALSE(app.leave_question());
  EXPECT_TRUE(app.table_editing().changes.empty());
  EXPECT_TRUE(workspace->session().connected);
  EXPECT_NE(workspace->session().selected_table, (TableRef{"main", "pets"}));
}

TEST(EditRowsTest, ClosingTheWindowWithPendingChangesAsksAndClosesOnlyOnceSaved) {
  QApplication::setQuitOnLastWindowClosed(false);
  auto workspace = workspace_with_pets();
  DbClientApp& app = workspace->app();
  wexo_ui::HostWidget& window = workspace->host();

  // Control+Q and the window manager's close both ask; Cancel keeps the window and the edit.
  edit_cell(*workspace, 0, 1, "Ada II");
  app.handle_event(control(U'q'));
  workspace->pump();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(leave_card(*workspace),
            (std::vector<std::string>{"1 pending change on main.pets", "Cancel (focused)",
                                      "Discard", "Apply"}));
  EXPECT_TRUE(app.perform_semantic_action(kLeaveStay, {}));
  EXPECT_FALSE(window.close());
  workspace->pump();
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(app.leave_question());

  // Apply fails (the row changed since it was read): the window stays open with the error
  // and the edit.
  app.perform_semantic_action(kLeaveStay, {});
  app.run_sql("UPDATE pets SET name = 'Ada (elsewhere)' WHERE id = 1");
  workspace->pump();
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(app.perform_semantic_action(kLeaveApply, {}));
  workspace->pump();
  EXPECT_TRUE(window.isVisible());
  EXPECT_NE(status(*workspace).find("row changed since it was read"), std::string::npos)
      << status(*workspace);
  EXPECT_EQ(app.table_editing().changes.count(), 1u);

  // Discard, a new row instead, and Apply: saved, the window closes, and the catalog's count
  // follows with the table still selected.
  ASSERT_TRUE(app.discard_pending_changes());
  app.handle_event(control(U'i'));
  workspace->pump();
  edit_cell(*workspace, 3, 1, "Cy");
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(app.perform_semantic_action(kLeaveApply, {}));
  workspace->pump();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(status(*workspace), "Saved 1 change to main.pets");
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "pets"}));
  const CatalogRelation* pets_relation =
      find_relation(workspace->session().catalog, "main", "pets");
  ASSERT_NE(pets_relation, nullptr);
  EXPECT_EQ(pets_relation->row_count, std::optional<std::uint64_t>(4));
}

TEST(EditRowsTest, RowidTablesGeneratedColumnsAndViews) {
  auto workspace = workspace_with_pets();
  DbClientApp& app = workspace->app();
  // Two equal rows: only the rowid the page reads (and does not show) tells them apart.
  app.run_sql("INSERT INTO loose VALUES (1, 'x')");
  workspace->pump();
  ASSERT_TRUE(
      app.perform_operation(db_operation::BrowseTable{workspace->active_id(), "main", "loose"}));
  workspace->pump();
  EXPECT_EQ(app.shown_grid_result()->columns, (std::vector<std::string>{"a", "b"}));
  edit_cell(*workspace, 1, 1, "y");
  app.handle_event(control(U's'));
  workspace->pump();
  EXPECT_EQ(status(*workspace), "Saved 1 change to main.loose");
  EXPECT_EQ(query_rows(*workspace, "SELECT rowid, a, b FROM loose ORDER BY rowid"),
            (std::vector<std::string>{"1|1|x", "2|1|y"}));

  // A generated column is shown in its place and read-only; the column after it is edited.
  app.run_sql("CREATE TABLE sums (id INTEGER PRIMARY KEY, doubled AS (a * 2), a INTEGER)");
  workspace->pump();
  app.run_sql("INSERT INTO sums (id, a) VALUES (1, 2)");
  workspace->pump();
  ASSERT_TRUE(
      app.perform_operation(db_operation::BrowseTable{workspace->active_id(), "main", "sums"}));
  workspace->pump();
  press_cell(*workspace, 0, 1);
  app.handle_event(testing::key(NamedKey::F2));
  EXPECT_FALSE(app.table_editing().editing);
  EXPECT_EQ(status(*workspace), "the database computes this column's values");
  edit_cell(*workspace, 0, 2, "5");
  app.handle_event(control(U's'));
  workspace->pump();
  EXPECT_EQ(query_rows(*workspace, "SELECT id, doubled, a FROM sums"),
            (std::vector<std::string>{"1|10|5"}));

  app.run_sql("CREATE VIEW pet_names AS SELECT name FROM pets");
  workspace->pump();
  ASSERT_TRUE(app.perform_operation(
      db_operation::BrowseTable{workspace->active_id(), "main", "pet_names"}));
  workspace->pump();
  press_cell(*workspace, 0, 0);
  app.handle_event(testing::key(NamedKey::F2));
  EXPECT_FALSE(app.table_editing().editing);
  EXPECT_EQ(status(*workspace), "a view's rows are read-only");
}

}  // namespace
}  // namespace db_client
