// The result grid as a working surface, through the real workspace: selection by mouse and
// keys, copies read back from the system clipboard, column resizing that never sorts, a
// sort that belongs to its result, and the value panel.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "app_harness.h"

namespace db_client {
namespace {

using testing::Harness;
using testing::key;
using wexo_ui::Key;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;
using wexo_ui::Point;

// The centre of a shown cell of `grid` (row: display position).
Point cell_point(const GridState& grid, GridCell cell) {
  // The x sum starts at the cells' left edge shifted by the horizontal scroll and adds the widths
  // of every column before `cell.column`. With x0 40, scroll 0 and widths {80, 120}, column 1
  // gives left 120 and centre 180. The y uses the row's offset from `first_row`, so a row scrolled
  // above the view gives a point above the cells.
  const wexo_ui::Rect cells = grid.cells_rect();
  double left = cells.x0 - grid.scroll_x;
  for (std::size_t column = 0; column < cell.column; ++column) {
    left += grid.column_widths[column];
  }
  return {left + grid.column_widths[cell.column] / 2,
          cells.y0 + (static_cast<double>(cell.row - grid.first_row) + 0.5) * grid.row_height};
}

// Where column `column`'s right edge meets the header band.
Point edge_point(const GridState& grid, std::size_t column) {
  // Unlike cell_point, the loop includes `column` itself, so the sum lands on its right edge. The
  // y is the middle of the header band, where an edge drag starts rather than a cell click.
  double right = grid.cells_rect().x0 - grid.scroll_x;
  for (std::size_t index = 0; index <= column; ++index) {
    right += grid.column_widths[index];
  }
  return {right, grid.rect.y0 + grid.header_height / 2};
}

// Press then release at the same point with the same modifiers makes one click. Two calls in a row
// at one point are what the tests use as a double click.
void press(DbClientApp& app, Point at, bool shift = false,
           wexo_ui::PointerButton button = wexo_ui::PointerButton::Primary) {
  wexo_ui::Modifiers modifiers;
  modifiers.shift = shift;
  app.handle_event(wexo_ui::PointerPress{at, button, modifiers});
  app.handle_event(wexo_ui::PointerRelease{at, button, modifiers});
}

// A character key with no text and only control, plus shift if asked, set; used for Control+A,
// Control+C and Control+Shift+C.
KeyPress control(char32_t character, bool shift = false) {
  KeyPress press{Key::character_key(character), "", {}, false};
  press.modifiers.control = true;
  press.modifiers.shift = shift;
  return press;
}

KeyPress with_control(NamedKey name) {
  KeyPress press = key(name);
  press.modifiers.control = true;
  return press;
}

std::string clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

// The SQL goes through the app rather than the editor, and pump lets the worker's answer land. The
// assertion stops the calling test when no result arrived, printing the SQL.
void run(Harness& workspace, const char* sql) {
  workspace.app().run_sql(sql);
  workspace.pump();
  ASSERT_TRUE(workspace.session().query_result.has_value()) << sql;
}

// The const_cast lets a const Harness reach session(). Any status other than StatusInformation
// reads as an empty string.
std::string status_of(const Harness& workspace) {
  const Status& status = const_cast<Harness&>(workspace).session().status;
  if (const auto* info = std::get_if<StatusInformation>(&status)) {
    return info->text;
  }
  return {};
}

// Values every copy format must keep apart, from SQLite itself.
constexpr const char* kValuesQuery =
    "SELECT 1 AS n, 'a' || char(9) || 'b' AS t, NULL AS z, 'Zoë' AS u "
    "UNION ALL SELECT 9007199254740993, 'two' || char(10) || 'lines', '', 'say \"hi\"'";

// The sample workspace opens with a result of more than four rows, so row 4 and a distinct last
// row both exist for the key moves below.
TEST(GridTest, SelectionByMouseAndKeys) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const GridState& grid = app.query_grid();
  ASSERT_GT(grid.row_order.size(), 4U);
  const std::size_t last_row = grid.row_order.size() - 1;
  const std::size_t last_column = grid.column_widths.size() - 1;

  press(app, cell_point(grid, {1, 1}));
  EXPECT_EQ(app.focus().stop, FocusStop::Grid) << "a click gives the grid the keyboard";
  EXPECT_EQ(grid.selection, (GridSelection{{1, 1}, {1, 1}}));
  // Shift keeps the anchor at {1,1} and moves the active cell to {3,0}, so the range spans rows 1
  // to 3 and columns 0 to 1.
  press(app, cell_point(grid, {3, 0}), /*shift=*/true);
  EXPECT_EQ(grid.selection->range(), (GridRange{1, 3, 0, 1}));

  struct Move {
    const char* what;
    KeyPress press;
    GridSelection expected;
  };
  const GridCell corner{last_row, last_column};
  // Each move starts from the selection the previous one left, so the order matters. Right
  // collapses the shift-click range to the active cell {3,0} and moves it to {3,1}. Later moves
  // extend from or collapse onto that active cell.
  for (const Move& move : std::vector<Move>{
           {"Right collapses and moves", key(NamedKey::Right), {{3, 1}, {3, 1}}},
           {"Shift+Down extends", key(NamedKey::Down, true), {{3, 1}, {4, 1}}},
           {"Shift+Home extends to the row's start", key(NamedKey::Home, true), {{3, 1}, {4, 0}}},
           {"End", key(NamedKey::End), {{4, last_column}, {4, last_column}}},
           {"Control+End", with_control(NamedKey::End), {corner, corner}},
           {"Down at the end stays", key(NamedKey::Down), {corner, corner}},
           {"Control+Home", with_control(NamedKey::Home), {{0, 0}, {0, 0}}},
           {"Up at the top stays", key(NamedKey::Up), {{0, 0}, {0, 0}}},
           {"Shift+Page Down", key(NamedKey::PageDown, true),
            {{0, 0}, {std::min(grid.visible_rows(), last_row), 0}}},
           {"Control+A", control(U'a'), {{0, 0}, corner}},
       }) {
    EXPECT_EQ(app.handle_event(move.press), wexo_ui::EventResult::Consumed) << move.what;
    EXPECT_EQ(grid.selection, move.expected) << move.what;
    const std::size_t active = grid.selection->active.row;
    // Moves such as Control+End jump beyond the first screen, so this checks that the grid scrolls
    // its `first_row` to follow the active cell.
    EXPECT_TRUE(active >= grid.first_row && active < grid.first_row + grid.visible_rows())
        << move.what << ": the active cell stays in view";
  }

  // The row gutter selects whole rows.
  const Point gutter{grid.rect.x0 + 4, cell_point(grid, {1, 0}).y};
  // A point 4 pixels from the grid's left edge lies in the row gutter. The shift-press there
  // extends by whole rows, giving rows 1 to 2 across all columns.
  press(app, gutter);
  press(app, {gutter.x, cell_point(grid, {2, 0}).y}, /*shift=*/true);
  EXPECT_EQ(grid.selection->range(), (GridRange{1, 2, 0, last_column}));

  // The result is a table whose selection and active cell are accessibility state.
  workspace->pump();
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  const wexo_ui::AccessNode* results = tree->find("db.query-results");
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(results->states.focused);
  ASSERT_EQ(results->role, wexo_ui::AccessRole::Table);
  ASSERT_TRUE(results->table.has_value());
  EXPECT_EQ(results->table->rows, grid.row_order.size());
  EXPECT_EQ(results->table->selection,
            (wexo_ui::AccessCellRange{1, 2, 0, static_cast<std::uint32_t>(last_column)}));
  const QueryResult& result = *workspace->session().query_result;
  std::vector<const wexo_ui::AccessNode*> focused;
  std::size_t selected = 0;
  std::size_t headers = 0;
  // Header children carry only a column and are counted apart. Every other child must be a cell on
  // a row currently scrolled into view, labelled with cell_text of the result row that row_order
  // maps that display row to.
  for (const wexo_ui::AccessNode& child : results->children) {
    if (child.role == wexo_ui::AccessRole::ColumnHeader) {
      ASSERT_TRUE(child.cell.has_value());
      EXPECT_EQ(child.label, result.columns[child.cell->column]);
      ++headers;
      continue;
    }
    ASSERT_TRUE(child.cell.has_value()) << child.id;
    const std::size_t row = child.cell->row;
    ASSERT_TRUE(row >= grid.first_row && row < grid.first_row + grid.visible_rows())
        << "only rows on screen: " << row;
    EXPECT_EQ(child.label, cell_text(result.rows[grid.row_order[row]][child.cell->column]));
    EXPECT_EQ(child.states.selected, row == 1 || row == 2) << child.id;
    selected += child.states.selected ? 1 : 0;
    if (child.states.focused) {
      focused.push_back(&child);
    }
  }
  EXPECT_GT(headers, 0U);
  // Each column with a header on screen contributes exactly two selected cells, one for row 1 and
  // one for row 2.
  EXPECT_EQ(selected, 2 * headers) << "both selected rows, in every column on screen";
  ASSERT_EQ(focused.size(), 1U) << "the active cell alone holds the focus";
  // The gutter shift-press left the active cell at row 2 in the last column, so only that cell
  // reports focus.
  EXPECT_EQ(focused.front()->cell, (wexo_ui::AccessCell{2, static_cast<std::uint32_t>(last_column)}));
}

TEST(GridTest, CopiesReadBackFromTheClipboard) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The rows are selected by shift-click over all four columns of both rows of kValuesQuery.
  run(*workspace, kValuesQuery);
  const GridState& grid = app.query_grid();
  press(app, cell_point(grid, {0, 0}));
  press(app, cell_point(grid, {1, 3}), /*shift=*/true);

  app.handle_event(control(U'c'));
  // Tab-separated copy quotes a field holding a tab, newline or quote and doubles inner quotes.
  // Zoë stays bare. NULL and the empty string both come out empty, so only the other formats tell
  // them apart. 9007199254740993 is written digit for digit.
  EXPECT_EQ(clipboard(),
            "1\t\"a\tb\"\t\tZoë\n9007199254740993\t\"two\nlines\"\t\t\"say \"\"hi\"\"\"\n");
  app.handle_event(control(U'c', /*shift=*/true));
  EXPECT_TRUE(clipboard().starts_with("n\tt\tz\tu\n1\t")) << clipboard();

  // The context menu offers the other formats; each item is a semantic action.
  press(app, cell_point(grid, {1, 2}), false, wexo_ui::PointerButton::Secondary);
  EXPECT_TRUE(app.grid_menu_open());
  EXPECT_EQ(grid.selection->range(), (GridRange{0, 1, 0, 3})) << "a right-click inside keeps it";
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  ASSERT_NE(tree->find("db.grid.copy-json"), nullptr);
  EXPECT_TRUE(app.perform_semantic_action("db.grid.copy-json", {}));
  EXPECT_FALSE(app.grid_menu_open());
  // JSON keeps NULL as null and the empty string as "", escapes tab and newline, and writes the
  // large integer as a bare number.
  EXPECT_EQ(clipboard(),
            "[\n  {\"n\": 1, \"t\": \"a\\tb\", \"z\": null, \"u\": \"Zoë\"},\n"
            "  {\"n\": 9007199254740993, \"t\": \"two\\nlines\", \"z\": \"\", \"u\": \"say \\\"hi\\\"\"}\n]\n");
  EXPECT_TRUE(app.perform_semantic_action("db.grid.copy-csv", {}));
  // In CSV the tab needs no quoting and the newline does. The empty string becomes "" while NULL
  // is left empty.
  EXPECT_EQ(clipboard(), "n,t,z,u\n1,a\tb,,Zoë\n9007199254740993,\"two\nlines\",\"\",\"say \"\"hi\"\"\"\n");
  EXPECT_TRUE(app.perform_semantic_action("db.grid.copy-markdown", {}));
  // Markdown turns the newline into <br>, prints NULL literally and leaves the empty string blank
  // between pipes.
  EXPECT_EQ(clipboard(), "| n | t | z | u |\n| --- | --- | --- | --- |\n| 1 | a\tb | NULL | Zoë |\n"
                         "| 9007199254740993 | two<br>lines |  | say \"hi\" |\n");

  // SQL INSERT needs one table; the command search's operation copies like the menu.
  EXPECT_TRUE(app.perform_semantic_action("db.grid.copy-insert", {}));
  // kValuesQuery reads no table, so the INSERT copy is refused and only a status message explains
  // why.
  EXPECT_EQ(status_of(*workspace), "Copy as SQL INSERT needs a table's rows or a result read from one table");
  run(*workspace, "SELECT genre_id, name FROM genres ORDER BY genre_id LIMIT 2");
  app.handle_event(control(U'a'));
  ASSERT_TRUE(app.perform_operation(db_operation::CopySelection{workspace->active_id(), "sql_insert"}));
  const std::string inserts = clipboard();
  EXPECT_TRUE(inserts.starts_with("INSERT INTO \"genres\" (\"genre_id\", \"name\") VALUES (1, '")) << inserts;
  // LIMIT 2 with Control+A gives two rows, one INSERT line each, each ending in a newline.
  EXPECT_EQ(std::count(inserts.begin(), inserts.end(), '\n'), 2);
  // An unknown format name makes the operation fail rather than fall back to a default format.
  EXPECT_FALSE(app.perform_operation(db_operation::CopySelection{workspace->active_id(), "yaml"}));
}

TEST(GridTest, DraggingAHeaderEdgeResizesAndNeverSorts) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const GridState& grid = app.query_grid();
  const double before = grid.column_widths[0];
  const Point edge = edge_point(grid, 0);
  EXPECT_EQ(app.cursor_shape(edge), wexo_ui::CursorShape::ColumnResize);
  app.handle_event(wexo_ui::PointerPress{edge, wexo_ui::PointerButton::Primary, {}});
  // The move goes 150 right and 40 down. Only the horizontal distance changes the width, and
  // leaving the header band vertically does not cancel the drag.
  app.handle_event(wexo_ui::PointerMove{{edge.x + 150, edge.y + 40}, {}});
  app.handle_event(wexo_ui::PointerRelease{{edge.x + 150, edge.y + 40}, wexo_ui::PointerButton::Primary, {}});
  EXPECT_DOUBLE_EQ(grid.column_widths[0], before + 150);
  EXPECT_EQ(grid.sort, std::nullopt);
  // A press on an edge neither sorts nor selects a cell.
  EXPECT_EQ(grid.selection, std::nullopt);

  // A double click on the edge fits the column to its loaded rows: narrower than the drag.
  const Point wide_edge = edge_point(grid, 0);
  press(app, wide_edge);
  press(app, wide_edge);
  workspace->pump();
  EXPECT_LT(grid.column_widths[0], before + 150);
  // Fitting is bounded below by kGridMinResizedWidth, whatever the loaded values measure.
  EXPECT_GE(grid.column_widths[0], kGridMinResizedWidth);
  EXPECT_EQ(grid.sort, std::nullopt);
  // Widths stay while the same result is shown.
  const double fitted = grid.column_widths[0];
  // Switching to the structure tab and back keeps the same result shown, so the fitted width must
  // survive the round trip.
  app.perform_semantic_action("db.tab:structure", {});
  app.perform_semantic_action("db.tab:query", {});
  workspace->pump();
  EXPECT_EQ(grid.column_widths[0], fitted);
}

TEST(GridTest, ASortBelongsToTheResultItWasChosenOn) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const GridState& grid = app.query_grid();
  // Column 2's x with the header band's y makes a header click, which sorts by that column.
  const Point rating{cell_point(grid, {0, 2}).x, grid.rect.y0 + grid.header_height / 2};
  press(app, rating);
  ASSERT_EQ(grid.sort, std::optional<std::size_t>(2));

  run(*workspace, "SELECT customer_id, first_name, last_name FROM customers ORDER BY customer_id DESC");
  EXPECT_EQ(grid.sort, std::nullopt) << "the new result is shown in the server's order";
  // With no sort, row_order is the identity, so display row i is result row i.
  for (std::size_t index = 0; index < grid.row_order.size(); ++index) {
    ASSERT_EQ(grid.row_order[index], index);
  }

  // A truncated result sorts its loaded rows, says so, numbers as numbers and NULLs last.
  run(*workspace,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "SELECT CASE WHEN i % 100 = 0 THEN NULL ELSE i END AS v FROM n");
  const QueryResult& result = *workspace->session().query_result;
  ASSERT_TRUE(result.truncated);
  press(app, {cell_point(grid, {0, 0}).x, grid.rect.y0 + grid.header_height / 2});
  EXPECT_EQ(status_of(*workspace), "Sorted the 1,000 loaded rows; the query has more");
  // Numeric order puts 9 at position 8 and 10 at position 9. A text order would place 10 right
  // after 1. The fifteen NULLs among the loaded rows go to the end.
  EXPECT_EQ(result.rows[grid.row_order[8]][0], CellValue(std::int64_t{9}));
  EXPECT_EQ(result.rows[grid.row_order[9]][0], CellValue(std::int64_t{10}));
  EXPECT_EQ(result.rows[grid.row_order.back()][0], CellValue(NullCell{}));
}

TEST(GridTest, TheValuePanelShowsTheWholeValueOfTheActiveCell) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  run(*workspace,
      "SELECT '{\"b\":[1,2],\"a\":\"x\"}' AS doc, x'89504E470D0A1A0A00' AS picture, "
      "'first' || char(10) || 'second' AS notes");
  const GridState& grid = app.query_grid();
  // Shift+Enter on the active cell {0,0} opens the panel on the JSON text.
  press(app, cell_point(grid, {0, 0}));
  app.handle_event(key(NamedKey::Enter, /*shift=*/true));
  EXPECT_TRUE(app.value_panel_open());
  workspace->pump();
  // The lambda rebuilds the accessibility tree on each call and copies the node out. It returns
  // nullopt whenever the panel is not in the tree, so callers see the panel's current state.
  const auto panel = [&] {
    const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
    const wexo_ui::AccessNode* node = tree->find("db.value-panel");
    return node != nullptr ? std::optional<wexo_ui::AccessNode>(*node) : std::nullopt;
  };
  ASSERT_TRUE(panel().has_value());
  // The panel pretty-prints the JSON with two-space indents and keeps the keys in their written
  // order, b before a.
  EXPECT_EQ(panel()->value, "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": \"x\"\n}");
  EXPECT_TRUE(panel()->description->starts_with("JSON"));
  // The grid's right edge moves left of the layout's grid area because the panel takes the space
  // beside it.
  EXPECT_LT(grid.rect.x1, app.layout().query_grid.x1) << "the panel sits beside the grid";

  app.handle_event(key(NamedKey::Right));  // it follows the active cell
  workspace->pump();
  // Announced as a PNG but cut after its signature: the hex dump, with the reason.
  EXPECT_EQ(panel()->description,
            "Binary \u00b7 PNG picture \u00b7 9 bytes \u00b7 This PNG picture does not say its "
            "size; its bytes follow.");
  EXPECT_TRUE(panel()->value->starts_with("00000000  89 50 4e 47 0d 0a 1a 0a  00")) << *panel()->value;

  EXPECT_TRUE(app.perform_semantic_action("db.value-panel.copy", {}));
  EXPECT_EQ(clipboard(), *panel()->value);

  // On a tab without a grid the panel is hidden and its place takes no click.
  const Point close = app.accessibility()->find("db.value-panel.close")->bounds->center();
  workspace->session().selected_tab = WorkspaceTab::Structure;
  workspace->pump();
  EXPECT_FALSE(panel().has_value());
  press(app, close);
  workspace->session().selected_tab = WorkspaceTab::Query;
  workspace->pump();
  EXPECT_TRUE(app.value_panel_open()) << "the hidden close button took the click";
  // The click at the button's old place went to the Structure tab's content, so this click on the
  // grid returns the keyboard to it before Escape.
  press(app, cell_point(grid, {0, 1}));  // the click went to the Structure tab: focus back

  app.handle_event(key(NamedKey::Escape));
  EXPECT_FALSE(app.value_panel_open());
  workspace->pump();
  EXPECT_FALSE(panel().has_value());

  // A double click opens it too.
  press(app, cell_point(grid, {0, 2}));
  press(app, cell_point(grid, {0, 2}));
  workspace->pump();
  EXPECT_TRUE(app.value_panel_open());
  EXPECT_EQ(panel()->value, "first\nsecond");
}

}  // namespace
}  // namespace db_client
