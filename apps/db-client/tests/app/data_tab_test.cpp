// The Data tab through the real workspace: a window of pages that follows the scrolling (the
// row numbers and the caption with it), Control+G with good and bad row numbers, and the
// filter: typed into its field, made from a cell's menu, refused by the server, cleared.
#include <gtest/gtest.h>

#include <QTest>

#include "app_harness.h"
#include "model/count_text.h"

namespace db_client {
namespace {

using testing::Harness;
using wexo_ui::PaletteStep;

// A table of 1,234 rows: id 1..1234, name "name <id>", rating id % 5 (NULL where id % 100 is 0).
std::unique_ptr<Harness> workspace_with_big_table() {
  auto workspace = testing::sample_workspace();
  workspace->app().run_sql("CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, rating INTEGER)");
  workspace->pump();
  workspace->app().run_sql(
      "INSERT INTO big WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
      "WHERE g < 1234) SELECT g, 'name ' || g, CASE WHEN g % 100 = 0 THEN NULL ELSE g % 5 END "
      "FROM s");
  workspace->pump();
  workspace->session().select_table("main", "big");
  workspace->app().perform_semantic_action("db.tab:data", {});
  workspace->pump();
  return workspace;
}

// The id in the first cell of the grid's top row, and that row's number in the table.
std::pair<std::string, std::uint64_t> top_row(Harness& workspace) {
  const DbSession& session = workspace.session();
  const GridState& grid = workspace.app().data_grid();
  const std::size_t row = grid.row_order.at(grid.first_row);
  return {cell_text(session.table_page->rows.at(row).at(0)),
          session.page_offset + grid.first_row + 1};
}

void scroll(Harness& workspace, int times, double lines) {
  const wexo_ui::Point at = testing::centre(workspace.app().data_grid().rect);
  for (int step = 0; step < times; ++step) {
    workspace.app().handle_event(wexo_ui::Wheel{at, 0.0, lines, wexo_ui::WheelUnit::Lines, {}});
    workspace.pump();
  }
}

TEST(DataTabTest, ScrollingPagesThroughTheTableInABoundedWindow) {
  auto workspace = workspace_with_big_table();
  DbClientApp& app = workspace->app();
  const std::string visible = std::to_string(app.data_grid().visible_rows());
  EXPECT_EQ(app.data_caption(), "main.big   ·   rows 1–" + visible + " of 1,234");

  std::uint64_t largest_window = 0;
  for (int step = 0; step < 50; ++step) {
    scroll(*workspace, 1, -10.0);  // 30 rows down
    largest_window = std::max<std::uint64_t>(largest_window, workspace->session().table_page->rows.size());
    const auto [id, number] = top_row(*workspace);
    ASSERT_EQ(id, std::to_string(number)) << "the view and the row numbers stay together";
  }
  EXPECT_LE(largest_window, kTableWindowPages * kTablePageSize);
  EXPECT_GT(workspace->session().page_offset, 0u) << "the first pages were let go";
  const auto [id, number] = top_row(*workspace);
  EXPECT_GE(number, 1100u);
  const std::uint64_t bottom = std::min<std::uint64_t>(number + app.data_grid().visible_rows() - 1, 1234);
  EXPECT_EQ(app.data_caption(), "main.big   ·   rows " + grouped_count(number) + "–" +
                                    grouped_count(bottom) + " of 1,234");

  scroll(*workspace, 60, 10.0);  // back up, past the start
  EXPECT_EQ(top_row(*workspace), (std::pair<std::string, std::uint64_t>{"1", 1}));
  EXPECT_EQ(workspace->session().page_offset, 0u);
}

TEST(DataTabTest, ControlGGoesToARowAndExplainsABadNumber) {
  auto workspace = workspace_with_big_table();
  const auto go_to = [&](const char* typed) {
    QTest::keyClick(&workspace->host(), Qt::Key_G, Qt::ControlModifier);
    workspace->pump();
    EXPECT_EQ(workspace->host().palette().step(), PaletteStep::AskingText);
    QTest::keyClicks(&workspace->host(), typed);
    QTest::keyClick(&workspace->host(), Qt::Key_Return);
    workspace->pump();
  };

  go_to("1200");
  EXPECT_EQ(workspace->host().palette().step(), PaletteStep::Closed);
  const GridState& grid = workspace->app().data_grid();
  ASSERT_TRUE(grid.selection);
  const DbSession& session = workspace->session();
  const std::size_t active = grid.row_order.at(grid.selection->active.row);
  EXPECT_EQ(cell_text(session.table_page->rows.at(active).at(0)), "1200");
  EXPECT_TRUE(grid.selection->active.row >= grid.first_row &&
              grid.selection->active.row < grid.first_row + grid.visible_rows());
  EXPECT_NE(workspace->app().data_caption().find("1,200"), std::string::npos);

  const struct {
    const char* typed;
    const char* failure;
  } refusals[] = {
      {"twelve", "\"twelve\" is not a row number: type a whole number from 1"},
      {"0", "\"0\" is not a row number: type a whole number from 1"},
      {"1300", "row 1,300 is past the last row (1,234)"},
  };
  for (const auto& refusal : refusals) {
    go_to(refusal.typed);
    EXPECT_EQ(workspace->host().palette().step(), PaletteStep::Failed) << refusal.typed;
    EXPECT_NE(workspace->host().palette().failure().find(refusal.failure), std::string::npos)
        << workspace->host().palette().failure();
    QTest::keyClick(&workspace->host(), Qt::Key_Escape);
    workspace->pump();
  }
}

TEST(DataTabTest, TheFilterFieldAndTheCellMenuFilterOnTheServer) {
  auto workspace = workspace_with_big_table();
  DbClientApp& app = workspace->app();
  DbSession& session = workspace->session();

  // Typed into the field and applied with Enter; the caption counts the matching rows.
  app.handle_event(wexo_ui::PointerPress{testing::centre(app.filter_input().rect()),
                                         wexo_ui::PointerButton::Primary, {}});
  EXPECT_EQ(app.focus().stop, FocusStop::Filter);
  // What is typed lives in the field (its line edit is Qt's, tested there).
  app.filter_input().set_text("rating = 4 AND name LIKE 'name 1%'");
  app.handle_event(testing::key(wexo_ui::NamedKey::Enter));
  workspace->pump();
  EXPECT_EQ(session.table_filter, "rating = 4 AND name LIKE 'name 1%'");
  // ids 1, 10-19, 100-199, 1000-1234 with id % 5 == 4: 2 + 20 + 47.
  EXPECT_NE(app.data_caption().find(" of 69"), std::string::npos) << app.data_caption();
  for (const ResultRow& row : session.table_page->rows) {
    EXPECT_EQ(cell_text(row.at(2)), "4");
  }

  // The server's refusal stands beside the field, in its words.
  app.filter_input().set_text("rating = = 2");
  app.handle_event(testing::key(wexo_ui::NamedKey::Enter));
  workspace->pump();
  ASSERT_TRUE(session.filter_error);
  EXPECT_NE(session.filter_error->find("syntax error"), std::string::npos) << *session.filter_error;
  EXPECT_TRUE(session.table_page->rows.empty());

  // Escape clears it: every row again.
  app.handle_event(testing::key(wexo_ui::NamedKey::Escape));
  workspace->pump();
  EXPECT_TRUE(session.table_filter.empty());
  EXPECT_TRUE(app.filter_input().text().empty());
  EXPECT_FALSE(session.filter_error);
  EXPECT_EQ(app.data_caption().rfind("main.big   ·   rows 1–", 0), 0u) << app.data_caption();

  // A cell's menu filters by its value; NULL becomes IS NULL.
  ASSERT_TRUE(app.go_to_data_row("100"));
  workspace->pump();
  const GridState& grid = app.data_grid();
  const auto menu_filter = [&](std::size_t row, std::size_t column) {
    wexo_ui::Rect cells = grid.cells_rect();
    double left = cells.x0;
    for (std::size_t index = 0; index < column; ++index) {
      left += grid.column_widths[index];
    }
    const wexo_ui::Point at{left + 5, cells.y0 + (static_cast<double>(row - grid.first_row) + 0.5) *
                                                     grid.row_height};
    app.handle_event(wexo_ui::PointerPress{at, wexo_ui::PointerButton::Secondary, {}});
    EXPECT_TRUE(app.grid_menu_open());
    EXPECT_TRUE(app.perform_semantic_action(kFilterByCellAction, {}));
    workspace->pump();
  };
  menu_filter(99, 2);  // id 100: rating NULL
  EXPECT_EQ(session.table_filter, "\"rating\" IS NULL");
  EXPECT_EQ(app.filter_input().text(), "\"rating\" IS NULL");
  EXPECT_EQ(session.table_page->rows.size(), 12u);
  menu_filter(0, 1);  // narrows further by the name of the first of them
  EXPECT_EQ(session.table_filter, "(\"rating\" IS NULL) AND \"name\" = 'name 100'");
  ASSERT_EQ(session.table_page->rows.size(), 1u);
  EXPECT_EQ(cell_text(session.table_page->rows[0].at(0)), "100");
}

}  // namespace
}  // namespace db_client
