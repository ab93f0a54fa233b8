// The Chart tab through the workspace: the result it draws, the controls and what they keep,
// the picture said in words, and the exported PNG and SVG.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app_harness.h"
#include "painted_workspace.h"
#include "chart/chart_paint.h"
#include "framework/ui/qt_text_renderer.h"

namespace db_client {
namespace {

using testing::Harness;

// Types the SQL into the editor, runs it and pumps until the reply is folded in; on failure the
// status line explains why. A fatal assertion here only leaves this helper, so callers go on after
// a failed run.
void run(Harness& workspace, const std::string& sql) {
  ASSERT_TRUE(workspace.app().perform_semantic_action("db.editor.sql", sql));
  workspace.app().request_run();
  workspace.pump();
  ASSERT_TRUE(workspace.session().query_result) << workspace.app().status_line_text();
}

// Truncates the centre to whole pixels, as QTest's mouse events take integer points.
QPoint middle_of(const wexo_ui::Rect& rect) {
  const wexo_ui::Point centre = testing::centre(rect);
  return {static_cast<int>(centre.x), static_cast<int>(centre.y)};
}

// Pumps first so the description matches the latest choice; "no chart node" makes a later
// starts_with check fail with a readable message rather than crash.
std::string chart_words(Harness& workspace) {
  workspace.pump();
  const auto tree = workspace.app().accessibility();
  const wexo_ui::AccessNode* chart = tree ? tree->find("db.chart") : nullptr;
  return chart != nullptr ? chart->description.value_or("") : "no chart node";
}

// With a date and a number the chart opens as lines. The bar choice outlives a new result with the
// same columns but not one with different columns, which gets the kind those columns suit.
TEST(ChartTabTest, TheResultIsDrawnAsItsKindAndTheUsersChoiceLastsWhileTheColumnsDo) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  run(*workspace, "SELECT release_date, rating FROM albums");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  const std::string words = chart_words(*workspace);
  EXPECT_TRUE(words.starts_with("Line chart of rating by release_date: ")) << words;
  // Every row is a point, but the one whose value is NULL.
  EXPECT_EQ(app.chart_view().data().series.at(0).points.size() + app.chart_view().data().left_out,
            workspace->session().query_result->rows.size());

  ASSERT_TRUE(app.perform_semantic_action("db.chart.kind:bars", {}));
  EXPECT_TRUE(chart_words(*workspace).starts_with("Bar chart of rating by release_date")) ;
  // The same columns again: still bars. Other columns: the chart they suit.
  run(*workspace, "SELECT release_date, rating FROM albums WHERE rating > 3");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  EXPECT_EQ(app.chart_view().choice()->kind, ChartKind::Bars);
  run(*workspace, "SELECT title, rating FROM albums");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  EXPECT_TRUE(chart_words(*workspace).starts_with("Bar chart of rating by title")) ;
  run(*workspace, "SELECT rating FROM albums");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  EXPECT_TRUE(chart_words(*workspace).starts_with("Histogram of rating")) ;

  // The keyboard reaches the band and presses its controls.
  app.set_focus({FocusStop::Chart, 0});
  ASSERT_EQ(app.focus().stop, FocusStop::Chart);
  app.handle_event(testing::key(wexo_ui::NamedKey::Right));  // Bars
  // The chart was last a histogram, so Enter on the bars control switches it back to bars.
  app.handle_event(testing::key(wexo_ui::NamedKey::Enter));
  EXPECT_EQ(app.chart_view().choice()->kind, ChartKind::Bars);
}

TEST(ChartTabTest, TheXColumnAndTheSeriesArePickedFromDropDownLists) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Four columns: text name at 0 and the numbers units, price and returns at 1 to 3, so all three
  // numbers become series by default.
  run(*workspace, "WITH t(name, units, price, returns) AS (VALUES ('a', 1, 2.5, 0), "
                  "('b', 3, 4.5, 1), ('c', 2, 1.5, 2)) SELECT * FROM t");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  workspace->pump();
  ASSERT_EQ(app.chart_view().choice()->series, (std::vector<std::size_t>{1, 2, 3}));
  // Copies the node out because the tree lives only inside the lambda, and a pointer into it would
  // not outlive the call.
  const auto node = [&](std::string_view id) -> std::optional<wexo_ui::AccessNode> {
    const auto tree = app.accessibility();
    const wexo_ui::AccessNode* found = tree->find(id);
    return found != nullptr ? std::optional(*found) : std::nullopt;
  };

  // The keyboard: the series' control opens its list with the first choice lit; Down and
  // Enter pick the next, the one number alone.
  app.set_focus({FocusStop::Chart, 0});
  // Five Right presses move from the band's first control to the series control.
  for (int step = 0; step < 5; ++step) {
    app.handle_event(testing::key(wexo_ui::NamedKey::Right));
  }
  app.handle_event(testing::key(wexo_ui::NamedKey::Enter));
  workspace->pump();
  ASSERT_TRUE(app.chart_view().menu_open());
  EXPECT_TRUE(node(kChartSeriesAction)->states.expanded);
  const std::optional<wexo_ui::AccessNode> menu = node("db.chart.menu");
  ASSERT_TRUE(menu.has_value());
  // Four entries: the checked "All" choice, then one per number column, so entry 1 is units,
  // column 1.
  ASSERT_EQ(menu->children.size(), 4u);
  EXPECT_EQ(menu->children[0].label.value_or(""), "✓ All: units, price, returns");
  EXPECT_EQ(menu->children[1].id, "db.chart.series:1");
  app.handle_event(testing::key(wexo_ui::NamedKey::Down));
  app.handle_event(testing::key(wexo_ui::NamedKey::Enter));
  workspace->pump();
  EXPECT_FALSE(app.chart_view().menu_open());
  EXPECT_EQ(app.chart_view().choice()->series, (std::vector<std::size_t>{1}));

  // The pointer: the x column's list offers the columns not drawn; a click on one picks it,
  // Escape closes the list and changes nothing.
  QTest::mouseClick(&workspace->host(), Qt::LeftButton, Qt::NoModifier,
                    middle_of(*node(kChartXAction)->bounds));
  workspace->pump();
  const std::optional<wexo_ui::AccessNode> columns = node("db.chart.menu");
  ASSERT_TRUE(columns.has_value());
  ASSERT_EQ(columns->children.size(), 3u);
  EXPECT_EQ(columns->children[0].label.value_or(""), "✓ name");
  EXPECT_EQ(columns->children[1].id, "db.chart.x:2");
  QTest::mouseClick(&workspace->host(), Qt::LeftButton, Qt::NoModifier,
                    middle_of(*columns->children[1].bounds));
  workspace->pump();
  EXPECT_EQ(app.chart_view().choice()->x_column, 2u);
  // Reopening the list and pressing Escape must leave price as the x column.
  ASSERT_TRUE(app.perform_semantic_action(kChartXAction, {}));
  workspace->pump();
  ASSERT_TRUE(app.chart_view().menu_open());
  app.handle_event(testing::key(wexo_ui::NamedKey::Escape));
  EXPECT_FALSE(app.chart_view().menu_open());
  EXPECT_EQ(app.chart_view().choice()->x_column, 2u);
}

TEST(ChartTabTest, NullsAreCountedAndACutShortResultSaysSo) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The query yields 1,500 rows but only the first 1,000 are loaded. Every hundredth amount is
  // NULL, so the loaded rows 100, 200 and so on up to 1,000 give the 10 NULLs counted.
  run(*workspace,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "SELECT 'k' || i AS label, CASE WHEN i % 100 = 0 THEN NULL ELSE i END AS amount FROM n");
  ASSERT_TRUE(workspace->session().query_result->truncated);
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  const std::string words = chart_words(*workspace);
  EXPECT_NE(words.find("10 NULL values not drawn"), std::string::npos) << words;
  EXPECT_NE(words.find("the first 1,000 rows"), std::string::npos) << words;
}

TEST(ChartTabTest, TheDataTabsPageIsChartedWhenItWasShownLast) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  run(*workspace, "SELECT rating FROM albums");
  // Opens the invoices table and shows it on the Data tab, making that page the most recently
  // shown result.
  ASSERT_TRUE(app.perform_semantic_action(std::string("db.table:main") + '\0' + "invoices", {}));
  ASSERT_TRUE(app.perform_semantic_action("db.tab:data", {}));
  workspace->pump();
  ASSERT_TRUE(workspace->session().table_page);
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  workspace->pump();
  // Compares addresses, so the chart must draw the session's table page itself, not a copy.
  EXPECT_EQ(app.chart_result(), &*workspace->session().table_page);
  // The page's key columns are left out: its one other number is drawn over its date.
  EXPECT_TRUE(chart_words(*workspace).starts_with("Line chart of total by invoice_date"))
      << chart_words(*workspace);
  // Showing the Query tab again makes the query result the one charted.
  ASSERT_TRUE(app.perform_semantic_action("db.tab:query", {}));
  workspace->pump();
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  EXPECT_EQ(app.chart_result(), &*workspace->session().query_result);
}

TEST(ChartTabTest, TheChartIsWrittenAsPngAndSvg) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  run(*workspace, "SELECT g.name AS genre, COUNT(*) AS tracks FROM tracks t "
                  "JOIN genres g ON g.genre_id = t.genre_id GROUP BY g.name");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  workspace->pump();
  // The folder name carries the process id, so test processes running at the same time do not
  // share files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("chart-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(app.export_chart(folder / "chart.png", false));
  ASSERT_TRUE(app.export_chart(folder / "chart.svg", true));
  const QImage png(QString::fromStdString((folder / "chart.png").string()));
  ASSERT_FALSE(png.isNull());
  const wexo_ui::Rect plot = app.chart_view().plot_area();
  // The PNG is twice the plot area in each direction.
  EXPECT_EQ(png.width(), static_cast<int>(plot.width() * 2));
  EXPECT_EQ(png.height(), static_cast<int>(plot.height() * 2));
  // The bars were painted in the first series' colour.
  const wexo_ui::Color bar = series_colour(0, false);
  bool bar_seen = false;
  // Checks every other pixel in each direction for an exact match with the first series' colour,
  // stopping at the first hit.
  for (int y = 0; y < png.height() && !bar_seen; y += 2) {
    for (int x = 0; x < png.width() && !bar_seen; x += 2) {
      const QRgb pixel = png.pixel(x, y);
      bar_seen = qRed(pixel) == bar.r && qGreen(pixel) == bar.g && qBlue(pixel) == bar.b;
    }
  }
  EXPECT_TRUE(bar_seen);
  std::ifstream svg_file(folder / "chart.svg");
  std::stringstream svg;
  svg << svg_file.rdbuf();
  EXPECT_TRUE(svg.str().starts_with("<?xml")) << svg.str().substr(0, 80);
  // The column name must appear as text inside the SVG, and the file ends with a newline after the
  // closing tag.
  EXPECT_NE(svg.str().find(">tracks</text>"), std::string::npos);
  EXPECT_TRUE(svg.str().ends_with("</svg>\n"));
  std::filesystem::remove_all(folder);
}

// A table of 200,000 days whose highest value lies far past the first 1,000 rows: the chart
// of all its rows finds it, streamed through the worker and reduced as it arrived.
TEST(ChartTabTest, ChartAllRowsDrawsEveryRowOfAResultCutShort) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // 200,000 rows, one minute apart. Every i with i % 1000 == 7 gives a NULL level, 200 in all; i =
  // 150,000 gives the spike of 99,999, 104 days and 4 hours after the first row, far past the
  // first 1,000 loaded rows.
  app.run_sql(
      "CREATE TABLE readings AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 199999) SELECT datetime('2000-01-01', '+' || i || ' minutes') AS taken, "
      "CASE WHEN i = 150000 THEN 99999 WHEN i % 1000 = 7 THEN NULL ELSE i % 500 END AS level "
      "FROM n");
  app.confirm_pending();  // a statement that changes the schema asks first
  workspace->pump();
  run(*workspace, "SELECT rowid AS id, taken, level FROM readings");
  ASSERT_TRUE(workspace->session().query_result->truncated);
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  std::string words = chart_words(*workspace);
  // Only the loaded rows are drawn at first, so the spike is not yet in the description.
  EXPECT_EQ(words.find("99,999"), std::string::npos) << words;
  ASSERT_NE(workspace->app().accessibility()->find(kChartAllRowsAction), nullptr);

  ASSERT_TRUE(app.perform_semantic_action(kChartAllRowsAction, {}));
  // The export is under way as soon as the action returns, before any frame runs; pumping lets it
  // finish and clears it.
  ASSERT_TRUE(app.rows_export().has_value());
  workspace->pump();
  EXPECT_FALSE(app.rows_export().has_value());
  EXPECT_EQ(app.chart_view().all_rows(), std::optional<std::uint64_t>(200'000))
      << app.status_line_text();
  words = chart_words(*workspace);
  EXPECT_TRUE(words.starts_with("Line chart of level by taken: ")) << words;
  EXPECT_NE(words.find("highest 99,999 at 2000-04-14 04:00"), std::string::npos) << words;
  EXPECT_NE(words.find("200 NULL values not drawn"), std::string::npos) << words;
  EXPECT_NE(words.find("all 200,000 rows"), std::string::npos) << words;
  // The streamed rows are reduced as they arrive, so the series has at most 4 × 4096 points, not
  // 200,000.
  EXPECT_LE(app.chart_view().data().series.at(0).points.size(), 4u * 4096);
  EXPECT_NE(app.status_line_text().find("Charted all 200,000 rows"), std::string::npos)
      << app.status_line_text();
  // The button is gone while the chart shows every row; another kind draws the loaded rows.
  EXPECT_EQ(workspace->app().accessibility()->find(kChartAllRowsAction), nullptr);
  // Picking another kind drops the all-rows chart and draws only the loaded rows again.
  ASSERT_TRUE(app.perform_semantic_action("db.chart.kind:scatter", {}));
  EXPECT_FALSE(app.chart_view().all_rows().has_value());
  EXPECT_NE(chart_words(*workspace).find("the first 1,000 rows"), std::string::npos);
}

TEST(ChartTabTest, ChartAllRowsStopsOnCancelAndKeepsTheLoadedRows) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The statement runs far longer than the test, so it is cancelled while streaming; i % 70 gives
  // 70 text labels, which chart as bars.
  run(*workspace, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                  "WHERE i < 400000000) SELECT 'k' || (i % 70) AS label, i AS amount FROM n");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  workspace->pump();
  ASSERT_TRUE(app.perform_semantic_action(kChartAllRowsAction, {}));
  // The progress card says what runs, then Control+. stops it.
  while (app.rows_export()->progress->rows.load() == 0) {
    workspace->one_frame();
  }
  workspace->one_frame();
  const auto tree = app.accessibility();
  const wexo_ui::AccessNode* card = tree->find("db.export-progress");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->label.value_or(""), "Charting all rows");
  // Control+. cancels through the host window, the way a key press from the user arrives.
  QTest::keyClick(&workspace->host(), Qt::Key_Period, Qt::ControlModifier);
  workspace->pump();
  EXPECT_FALSE(app.rows_export().has_value());
  EXPECT_FALSE(app.chart_view().all_rows().has_value());
  // After the cancel the chart goes back to the first 1,000 loaded rows, not to a partial count.
  EXPECT_EQ(app.status_line_text(), "Chart all rows cancelled: the chart shows the first 1,000 rows");
  EXPECT_TRUE(chart_words(*workspace).starts_with("Bar chart of amount by label")) ;
}

TEST(ChartTabTest, ThePointerOverAPointShowsItsValuesToTheEyeAndToAScreenReader) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  run(*workspace, "SELECT release_date, rating FROM albums");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:chart", {}));
  workspace->pump();
  // Right over a point, by the chart's own rule: the values hovered 10 pixels around are the
  // same, so the window's own font metrics do not move it out of reach.
  const wexo_ui::QtTextRenderer text;
  const wexo_ui::Rect plot = app.chart_view().plot_area();
  const auto hovered_at = [&](int x, int y) {
    return hovered_value(app.chart_view().data(), text, plot, {double(x), double(y)});
  };
  std::optional<QPoint> over;
  std::optional<std::string> expected;
  // Walks the plot on a 4-pixel grid and stops at the first point whose value reads the same 10
  // pixels away in all four directions. expected keeps that point's value because the loops end
  // right after it is found.
  for (int y = static_cast<int>(plot.y0); y < plot.y1 && !over; y += 4) {
    for (int x = static_cast<int>(plot.x0); x < plot.x1 && !over; x += 4) {
      expected = hovered_at(x, y);
      const bool centred = expected && hovered_at(x - 10, y) == expected &&
                           hovered_at(x + 10, y) == expected &&
                           hovered_at(x, y - 10) == expected && hovered_at(x, y + 10) == expected;
      over = centred ? std::optional(QPoint(x, y)) : std::nullopt;
    }
  }
  ASSERT_TRUE(over.has_value());
  EXPECT_TRUE(expected->starts_with("rating: ")) << *expected;

  const auto hover_value = [&]() -> std::optional<std::string> {
    const auto tree = app.accessibility();
    return tree->find("db.chart")->value;
  };
  // Away (over the sidebar), then over the point: the tip is painted beside the pointer.
  const QPoint away(5, 700);
  // A 300 by 28 strip centred on the point and ending 6 pixels above it, where the tip is painted.
  const QRect beside(over->x() - 150, over->y() - 34, 300, 28);
  QTest::mouseMove(&workspace->host(), away);
  workspace->pump();
  EXPECT_EQ(hover_value(), std::nullopt);
  const QImage without_tip = workspace->host().grab(beside).toImage();
  QTest::mouseMove(&workspace->host(), *over);
  workspace->pump();
  EXPECT_EQ(hover_value(), expected);
  // Qt's accessibility bridge must report the same text as the workspace's own tree.
  QAccessibleInterface* chart =
      testing::node_with_id(testing::workspace_root(*workspace), QStringLiteral("db.chart"));
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->text(QAccessible::Value).toStdString(), *expected);
  // Compares the grabbed strip's pixels before and after the hover, so the tip must actually be
  // painted, not only reported.
  EXPECT_NE(workspace->host().grab(beside).toImage(), without_tip);
}

TEST(ChartTabTest, TheStatusPillLeavesTheChartsAxisLabelsFree) {
  // Checked at full width and at a narrow 700 pixels, where the axis labels and the pill are
  // closest.
  for (const double width : {1280.0, 700.0}) {
    // A painted workspace whose result is set by hand: no query runs, and the frame's text paint
    // operations are searched by their text.
    testing::Painted workspace(testing::sample());
    QueryResult result;
    result.columns = {"genre", "minutes"};
    result.returned_rows = true;
    for (const char* genre : {"Ambient", "Classical", "Jazz", "Rock"}) {
      result.rows.push_back({std::string(genre), std::int64_t{20}});
    }
    workspace.session().query_result = result;
    ASSERT_TRUE(workspace.app().perform_semantic_action("db.tab:chart", {}));
    workspace.frame(width, 800);
    const wexo_ui::TextOp* pill = workspace.find(workspace.app().status_pill_text());
    const wexo_ui::TextOp* rock = workspace.find("Rock");
    ASSERT_NE(pill, nullptr);
    ASSERT_NE(rock, nullptr);
    // The last label ends above the pill's text, and so does the whole chart.
    EXPECT_LT(rock->top_left.y + rock->size * 1.5, pill->top_left.y) << width;
    EXPECT_LT(workspace.app().chart_view().rect().y1, pill->top_left.y - 4) << width;
  }
}

}  // namespace
}  // namespace db_client
