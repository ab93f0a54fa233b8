/*
 * Paints a GridState into a RecordingScene with the fixed text metrics and checks the recorded
 * operations: text places and colours, fills, lines, clip layers, scrollbar thumbs, selection
 * marks, sort arrows and elision. Each test sets the grid's rect and calls measure_columns or sets
 * widths by hand. It then changes scroll, hover, selection or sort and paints through the fixture,
 * which clears the scene first. Expected coordinates follow from the rect's corner, the gutter
 * width, 70-wide columns, the 30-high header and 26-high rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/theme.h"
#include "grid/grid_state.h"
#include "grid_fixtures.h"
#include "palette/workspace_palette.h"

namespace db_client {
namespace {

using testing::numbered_result;
using testing::result_of;
using wexo_ui::Color;
using wexo_ui::FillOp;
using wexo_ui::FixedTextRenderer;
using wexo_ui::Point;
using wexo_ui::RecordingScene;
using wexo_ui::Rect;
using wexo_ui::TextOp;

// With the fixed metrics: size 13 is 6.5 per code point and 15.6 high, so a header text sits
// 7.2 below the grid's top (30-high band) and a cell text 5.2 below its row's top. The row
// gutter of a result up to 99 rows is 36 wide (its minimum), its numbers painted last.
class GridPaintTest : public ::testing::Test {
 protected:
  // Clears first, so that a second paint in one test is checked on its own operations rather than
  // appended to the first paint's.
  void paint(const GridState& grid, const QueryResult& result, bool focused = false) {
    scene.clear();
    grid.paint(scene, text, theme, palette, result, focused);
  }

  struct ExpectedText {
    std::string text;
    Point top_left;
    Color color;
  };
  // Compares texts in paint order. The count is asserted first so the loop never indexes past what
  // was painted, and on a mismatch every painted text is printed. Every header, cell and
  // row-number text must be at size 13.
  void expect_texts(const std::vector<ExpectedText>& expected) const {
    const std::vector<TextOp> painted = scene.ops_of<TextOp>();
    ASSERT_EQ(painted.size(), expected.size()) << ::testing::PrintToString(scene.texts());
    for (std::size_t index = 0; index < expected.size(); ++index) {
      SCOPED_TRACE(expected[index].text);
      EXPECT_EQ(painted[index].text, expected[index].text);
      EXPECT_DOUBLE_EQ(painted[index].top_left.x, expected[index].top_left.x);
      EXPECT_DOUBLE_EQ(painted[index].top_left.y, expected[index].top_left.y);
      EXPECT_EQ(painted[index].color, expected[index].color);
      EXPECT_EQ(painted[index].size, 13.0);
    }
  }

  FixedTextRenderer text;
  wexo_ui::Theme theme = wexo_ui::Theme::light();
  WorkspacePalette palette = workspace_palette(theme);
  RecordingScene scene;
};

TEST_F(GridPaintTest, HeaderAndCellTextsWithTheirPlacesAndColours) {
  const QueryResult result =
      result_of({"id", "name", "score"}, {
                                             {std::int64_t{1}, std::string("alpha"), 2.5},
                                             {std::int64_t{-2}, NullCell{}, NullCell{}},
                                             {std::int64_t{3}, BytesCell{3}},  // short row
                                         });
  GridState grid;
  grid.rect = {10, 20, 410, 20 + 30 + 26 * 5};
  // Columns start at the 70 minimum. "alpha" needs 5 x 6.5 + 20 = 52.5 and the header names need
  // less still, so only the bytes text widens a column.
  grid.measure_columns(result, text);
  // "«3 bytes»" widens the middle column: 9 x 6.5 + 20.
  ASSERT_EQ(grid.column_widths, (std::vector<double>{70, 78.5, 70}));
  // Row 0's top is 20 + 30 = 50, so its texts sit at 55.2, and each following row sits 26 lower at
  // 81.2 and 107.2.
  paint(grid, result);

  const Color ink = theme.colors.text;
  const Color muted = theme.colors.text_muted;
  const double g = 36;  // the gutter
  // A left-aligned x is the rect's left plus the gutter plus 10, e.g. 10 + 36 + 10 = 56 = g + 20.
  // A number's x is its cell's right edge minus 10 minus its width, e.g. "2.5" is 19.5 wide. Cells
  // are painted row by row, left to right, before the row numbers, which count from 1.
  expect_texts({
      {"id", {g + 20, 27.2}, ink},
      {"name", {g + 90, 27.2}, ink},
      {"score", {g + 168.5, 27.2}, ink},
      // Numbers end 10 before their cell's right edge; everything else starts 10 in.
      {"1", {g + 80 - 10 - 6.5, 55.2}, palette.info_text},
      {"alpha", {g + 90, 55.2}, ink},
      {"2.5", {g + 228.5 - 10 - 19.5, 55.2}, palette.info_text},
      {"-2", {g + 80 - 10 - 13, 81.2}, palette.info_text},
      {"NULL", {g + 90, 81.2}, palette.muted_soft},
      {"NULL", {g + 168.5, 81.2}, palette.muted_soft},
      {"3", {g + 80 - 10 - 6.5, 107.2}, palette.info_text},
      {"\u00ab3 bytes\u00bb", {g + 90, 107.2}, ink},
      {"NULL", {g + 168.5, 107.2}, palette.muted_soft},  // the missing cell
      // Row numbers end 10 before the gutter's right edge.
      {"1", {10 + g - 10 - 6.5, 55.2}, muted},
      {"2", {10 + g - 10 - 6.5, 81.2}, muted},
      {"3", {10 + g - 10 - 6.5, 107.2}, muted},
  });
}

TEST_F(GridPaintTest, BandsLinesIndicatorAndBorderWhenEverythingFits) {
  // The numbers 0 to 202 fit the 70 minimum, so three columns of 70 run from the 36 gutter at x 46
  // to 256. The rect's bottom is 20 + 30 + 130 = 180.
  const QueryResult result = numbered_result(3, 3);
  GridState grid;
  grid.rect = {10, 20, 410, 20 + 30 + 26 * 5};
  grid.measure_columns(result, text);
  grid.hovered_row = 2;
  paint(grid, result);

  // The fill order is background, header band, row bands, then gutter. Row 0 (y 50 to 76) is even
  // and not hovered, so it gets no band at all.
  const std::vector<FillOp> fills = scene.ops_of<FillOp>();
  ASSERT_EQ(fills.size(), 5U);
  EXPECT_EQ(fills[0].rect, grid.rect);
  EXPECT_EQ(fills[0].color, palette.background);
  EXPECT_EQ(fills[1].rect, (Rect{10, 20, 410, 50}));
  EXPECT_EQ(fills[1].color, palette.tab_strip);
  // Row bands run from the gutter (x 46) to the last column (x 256), not to the grid's edge.
  EXPECT_EQ(fills[2].rect, (Rect{46, 76, 256, 102}));  // odd row: wash
  EXPECT_EQ(fills[2].color, palette.ink_wash);
  EXPECT_EQ(fills[3].rect, (Rect{46, 102, 256, 128}));  // hovered even row
  EXPECT_EQ(fills[3].color, palette.hover);
  EXPECT_EQ(fills[4].rect, (Rect{10, 50, 46, 180}));  // the gutter
  EXPECT_EQ(fills[4].color, palette.tab_strip);

  const auto lines = scene.ops_of<wexo_ui::PolylineOp>();
  ASSERT_EQ(lines.size(), 5U);
  // Separators at each column's right edge (116, 186, 256) span the grid's full height through the
  // header. They are painted before the header's bottom line and the gutter edge.
  for (std::size_t column = 0; column < 3; ++column) {
    const double right = 46 + 70.0 * static_cast<double>(column + 1);
    EXPECT_EQ(lines[column].points, (std::vector<Point>{{right, 20}, {right, 180}}));
    EXPECT_EQ(lines[column].width, 1.0);
    EXPECT_EQ(lines[column].color, palette.outline);
  }
  EXPECT_EQ(lines[3].points, (std::vector<Point>{{10, 50}, {256, 50}}));
  EXPECT_EQ(lines[3].width, 1.5);
  EXPECT_EQ(lines[3].color, wexo_ui::surface::edge_on(palette.tab_strip));
  EXPECT_EQ(lines[4].points, (std::vector<Point>{{46, 20}, {46, 180}}));  // gutter edge

  EXPECT_TRUE(scene.ops_of<wexo_ui::RoundedFillOp>().empty());  // no scrollbars
  // The first layer clips to the whole grid and the second to the cells right of the gutter. Both
  // are popped by the end of the paint, and the border is the final operation, so it sits over
  // everything.
  const auto layers = scene.ops_of<wexo_ui::PushLayerOp>();
  ASSERT_EQ(layers.size(), 2U);
  EXPECT_EQ(layers[0].clip, grid.rect);
  EXPECT_EQ(layers[1].clip, (Rect{46, 20, 410, 180}));  // the columns never paint over the gutter
  EXPECT_EQ(scene.open_layers(), 0);
  const auto border = scene.ops_of<wexo_ui::StrokeRectOp>();
  ASSERT_EQ(border.size(), 1U);
  EXPECT_EQ(border[0].rect, grid.rect);
  EXPECT_EQ(border[0].radius, 0.0);
  EXPECT_EQ(border[0].width, 1.0);
  EXPECT_EQ(border[0].color, palette.outline);
  EXPECT_TRUE(std::holds_alternative<wexo_ui::StrokeRectOp>(scene.ops().back()));
}

TEST_F(GridPaintTest, ColumnsWithoutRowsDrawSeparatorsDownToTheLastVisibleRow) {
  // With no rows, 70-wide columns still follow the 36 gutter, putting their right edges at 106 and
  // 176.
  const QueryResult result = result_of({"a", "b"}, {});
  GridState grid;
  grid.rect = {0, 0, 300, 30 + 26 * 4 + 10};
  grid.measure_columns(result, text);
  paint(grid, result);

  EXPECT_EQ(scene.texts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(scene.ops_of<FillOp>().size(), 3U);  // background, header band, gutter; no rows
  const auto lines = scene.ops_of<wexo_ui::PolylineOp>();
  ASSERT_EQ(lines.size(), 4U);
  // Separators stop at 30 + 26 x 4 = 134, the bottom of the last whole row that fits, not at the
  // grid's bottom of 144.
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{106, 0}, {106, 134}}));
  EXPECT_EQ(lines[1].points, (std::vector<Point>{{176, 0}, {176, 134}}));
  EXPECT_EQ(lines[2].points, (std::vector<Point>{{0, 30}, {176, 30}}));
  EXPECT_EQ(scene.ops_of<wexo_ui::StrokeRectOp>().size(), 1U);
}

TEST_F(GridPaintTest, AResultWithoutColumnsShowsOnlyItsNotice) {
  struct Case {
    bool returned_rows;
    const char* notice;
  };
  for (const Case& test_case :
       std::vector<Case>{{true, "Query returned no columns."}, {false, "Statement executed."}}) {
    // With no columns, the notice depends only on returned_rows. It is the only text, placed 16 in
    // from the rect's corner (40 + 16, 60 + 16) at size 14.
    QueryResult result;
    result.returned_rows = test_case.returned_rows;
    GridState grid;
    grid.rect = {40, 60, 300, 200};
    paint(grid, result);
    ASSERT_EQ(scene.ops().size(), 2U);
    EXPECT_EQ(std::get<FillOp>(scene.ops()[0]).rect, grid.rect);
    const TextOp notice = std::get<TextOp>(scene.ops()[1]);
    EXPECT_EQ(notice.text, test_case.notice);
    EXPECT_EQ(notice.top_left, (Point{56, 76}));
    EXPECT_EQ(notice.size, 14.0);
    EXPECT_EQ(notice.color, theme.colors.text_muted);
  }
}

TEST_F(GridPaintTest, PaintsOnlyTheRowsAndColumnsInView) {
  const QueryResult result = numbered_result(1000, 20);
  GridState grid;
  // Both scrollbars are shown: 20 whole rows fit above the horizontal one.
  grid.rect = {10, 0, 410, 30 + 26 * 20 + kGridScrollbarThickness};
  grid.measure_columns(result, text);
  ASSERT_EQ(grid.gutter_width, 46.0);  // "1000" + 20
  ASSERT_EQ(grid.visible_rows(), 20U);
  // The scroll of 5000 clamps to 1000 - 20 = 980, the first row of the last full page.
  grid.scroll_rows(5000, result.rows.size());
  ASSERT_EQ(grid.first_row, 980U);
  paint(grid, result);

  // Columns of 70 from x 56 up to the vertical bar at 400: c0 .. c4; c5 starts beyond.
  std::vector<std::string> expected = {"c0", "c1", "c2", "c3", "c4"};
  // The expected order is headers, then each row's visible cells, then row numbers 981 to 1000
  // (1-based). c4 spans 336 to 406 and is painted even though the bar covers part of it.
  for (std::size_t row = 980; row < 1000; ++row) {
    for (std::size_t column = 0; column < 5; ++column) {
      expected.push_back(std::to_string(row * 100 + column));
    }
  }
  for (std::size_t row = 981; row <= 1000; ++row) {
    expected.push_back(std::to_string(row));
  }
  EXPECT_EQ(scene.texts(), expected);

  // After scrolling 100, c0 spans -44 to 26 and is skipped, while c6 starts at 56 + 420 - 100 =
  // 376, left of the bar. first_row is set directly, so rows 1 to 20 are shown.
  grid.scroll_columns(100);  // c0 now ends left of the cells; c6 comes into view
  grid.first_row = 0;
  paint(grid, result);
  const std::vector<std::string> texts = scene.texts();
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 6),
            (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6"}));
  // The total is 6 headers, 20 rows of 6 cells and 20 row numbers.
  EXPECT_EQ(texts.size(), 6U + 20U * 6U + 20U);
}

TEST_F(GridPaintTest, ScrollbarsShowTheirThumbsOnlyWhenTheContentOverflows) {
  const QueryResult result = numbered_result(2, 20);  // 20 columns of 70: 1400 wide
  GridState grid;
  // Two rows leave no vertical bar, so the cell area and horizontal track span 410 - 10 - 36 =
  // 364.
  grid.rect = {10, 0, 410, 300};
  grid.measure_columns(result, text);
  EXPECT_TRUE(grid.vertical_track().is_empty());  // two rows fit
  const Rect track = grid.horizontal_track();
  EXPECT_EQ(track, (Rect{46, 290, 410, 300}));
  grid.scroll_columns(1e9);
  ASSERT_EQ(grid.scroll_x, 1400 - 364.0);
  EXPECT_DOUBLE_EQ(grid.horizontal_thumb().x1, 410);  // scrolled to the end: thumb at the end
  // The thumb is the track's width scaled by visible over content width: 364 x 364 / 1400 = 94.64.
  EXPECT_DOUBLE_EQ(grid.horizontal_thumb().width(), 364.0 * 364.0 / 1400.0);
  paint(grid, result);
  const auto thumbs = scene.ops_of<wexo_ui::RoundedFillOp>();
  ASSERT_EQ(thumbs.size(), 1U);
  EXPECT_DOUBLE_EQ(thumbs[0].rect.x1, 408);  // inset 2 from the thumb
  EXPECT_EQ(thumbs[0].rect.y0, 292);
  // The thumb's place maps back to the scroll it shows.
  EXPECT_DOUBLE_EQ(grid.scroll_x_for_thumb(grid.horizontal_thumb().x0), grid.scroll_x);
  // A thumb position far left of the track clamps to a scroll of 0.
  EXPECT_EQ(grid.scroll_x_for_thumb(-1e9), 0.0);

  const QueryResult tall = numbered_result(1000, 2);
  // Re-measuring for the tall result resets the scroll. Its two 70 columns fit, so only the
  // vertical bar remains, starting below the header at y 30.
  grid.measure_columns(tall, text);
  EXPECT_TRUE(grid.horizontal_track().is_empty());
  const Rect vertical = grid.vertical_track();
  EXPECT_EQ(vertical, (Rect{400, 30, 410, 300}));
  const std::size_t largest = grid.largest_first_row(1000);
  // The thumb's top maps back to the same first row at the start, the middle and the end of the
  // range.
  for (const std::size_t first : {std::size_t{0}, largest / 2, largest}) {
    grid.first_row = first;
    EXPECT_EQ(grid.first_row_for_thumb(grid.vertical_thumb().y0), first);
  }
  EXPECT_DOUBLE_EQ(grid.vertical_thumb().y1, 300);
  EXPECT_GE(grid.vertical_thumb().height(), 24.0);  // never thinner than a finger's width
}

TEST_F(GridPaintTest, SelectionWashActiveOutlineAndGutterMarks) {
  const QueryResult result = numbered_result(5, 3);
  GridState grid;
  grid.rect = {0, 0, 400, 30 + 26 * 5};
  grid.measure_columns(result, text);
  grid.select_cell({1, 0}, false);
  grid.select_cell({2, 1}, true);  // rows 1-2, columns 0-1; active at (2, 1)
  paint(grid, result, /*focused=*/true);
  const auto fills = scene.ops_of<FillOp>();
  // The wash covers columns 0-1 (x 36 to 176) and rows 1-2 (y 30 + 26 = 56 to 30 + 26 x 3 = 108).
  const auto wash = std::find_if(fills.begin(), fills.end(), [&](const FillOp& fill) {
    return fill.rect == Rect{36, 56, 176, 108};
  });
  ASSERT_NE(wash, fills.end());
  // Each selected row also gets a selection-coloured fill across the gutter, from x 0 to 36.
  const auto marked_rows = std::count_if(fills.begin(), fills.end(), [&](const FillOp& fill) {
    return fill.color == palette.selection && fill.rect.x0 == 0 && fill.rect.x1 == 36;
  });
  EXPECT_EQ(marked_rows, 2);
  const auto outlines = scene.ops_of<wexo_ui::StrokeRectOp>();
  ASSERT_EQ(outlines.size(), 2U);  // the active cell and the border
  // Cell (2, 1) spans x 106 to 176 and y 82 to 108. Its outline is inset 1 on every side and is
  // painted before the grid border.
  EXPECT_EQ(outlines[0].rect, (Rect{107, 83, 175, 107}));
  EXPECT_EQ(outlines[0].color, theme.colors.accent);
  // Without focus, the same outline is drawn in the muted text colour.
  paint(grid, result, /*focused=*/false);
  EXPECT_EQ(scene.ops_of<wexo_ui::StrokeRectOp>()[0].color, theme.colors.text_muted);
}

TEST_F(GridPaintTest, SortArrowFollowsTheHeaderLabel) {
  const QueryResult result = numbered_result(2, 2);
  GridState grid;
  grid.rect = {0, 0, 400, 200};
  grid.measure_columns(result, text);
  // Headers are painted first in column order, so texts()[1] is column 1's header. The first
  // toggle gives ascending with ▲, the second descending with ▼, and column 0 keeps its plain
  // name.
  grid.toggle_sort(1, result);
  paint(grid, result);
  EXPECT_EQ(scene.texts()[1], "c1 \u25B2");
  grid.toggle_sort(1, result);
  paint(grid, result);
  EXPECT_EQ(scene.texts()[0], "c0");
  EXPECT_EQ(scene.texts()[1], "c1 \u25BC");
}

TEST_F(GridPaintTest, NarrowColumnsElideTextsButNeverNumbers) {
  const QueryResult result = result_of(
      {"a_long_column_name", "n"}, {{std::string("abcdefghij"), std::int64_t{123456789012345}}});
  GridState grid;
  grid.rect = {0, 0, 400, 200};
  grid.measure_columns(result, text);
  // Widths are overwritten after measuring to force both columns down to 70, less 20 of padding.
  grid.column_widths = {70, 70};
  paint(grid, result);
  // 50 leaves room for six characters and the ellipsis (7 x 6.5 = 45.5).
  const TextOp* header = scene.find_text("a_long\u2026");
  ASSERT_NE(header, nullptr);
  ASSERT_NE(scene.find_text("abcdef\u2026"), nullptr);
  const TextOp* number = scene.find_text("123456789012345");
  ASSERT_NE(number, nullptr);
  // The 15 digits are 97.5 wide, over the 50 of room. The number is neither elided nor
  // right-aligned; it starts 10 in from its cell's left edge at 36 + 70.
  EXPECT_EQ(number->top_left.x, 36 + 70 + 10);  // too wide to hug the right edge
}

TEST_F(GridPaintTest, LongCellsAreCutBeforeTheyAreMeasured) {
  const std::string sixty(60, 's');
  const std::string sixty_one(61, 'l');
  const QueryResult result = result_of({"a", "b"}, {{sixty, sixty_one}});
  GridState grid;
  grid.rect = {0, 0, 2000, 200};
  grid.measure_columns(result, text);
  // Columns of 500 leave ample room, so any cut comes from the 60-character cell rule, not from
  // elision.
  grid.column_widths = {500, 500};
  paint(grid, result);
  EXPECT_NE(scene.find_text(sixty), nullptr);
  EXPECT_NE(scene.find_text(std::string(57, 'l') + "\u2026"), nullptr);
}

}  // namespace
}  // namespace db_client
