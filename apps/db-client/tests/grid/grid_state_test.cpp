#include "grid/grid_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "grid_fixtures.h"

namespace db_client {
namespace {

using testing::MonospaceTextRenderer;
using testing::numbered_result;
using testing::result_of;
using wexo_ui::FixedTextRenderer;

// With the fixed metrics a code point at size 13 is 6.5 wide and every line 15.6 high.
TEST(GridMeasure, HeightsFollowTheMeasuredLineWithTheirMinimums) {
  GridState grid;
  grid.measure_columns(result_of({"a"}, {}), FixedTextRenderer());
  EXPECT_EQ(grid.header_height, 30.0);  // 15.6 + 12 is below the minimum
  EXPECT_EQ(grid.row_height, 26.0);

  grid.measure_columns(result_of({"a"}, {}), MonospaceTextRenderer(7.0));
  EXPECT_EQ(grid.header_height, 30.0);

  // A taller font: "Ag" at 13 measures 1.2 x 13 = 15.6 with every renderer above, so use a
  // renderer whose size-13 line is 20 high.
  class TallLines final : public wexo_ui::TextRenderer {
   public:
    wexo_ui::Size measure(std::string_view text, double) const override {
      return {static_cast<double>(text.size()) * 5.0, 20.0};
    }
  };
  grid.measure_columns(result_of({"a"}, {}), TallLines());
  EXPECT_EQ(grid.header_height, 32.0);
  EXPECT_EQ(grid.row_height, 28.0);
}

TEST(GridMeasure, ColumnWidthsFromNamesAndTheFirstSixtyRows) {
  const std::string long_name(50, 'n');   // 325 wide: beyond 324
  const std::string long_cell(100, 'x');  // measured as 40 characters
  std::vector<ResultRow> late_wide_rows(60, ResultRow{std::string("a"), std::string("b")});
  late_wide_rows.push_back({std::string(60, 'w'), std::string(60, 'w')});  // row 61: ignored

  struct Case {
    const char* what;
    QueryResult result;
    double advance;  // width of one code point
    std::vector<double> expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {"short names and no rows start at 70", result_of({"id", "x"}, {}), 6.5, {70, 70}},
           {"a name wider than 324 exceeds 360", result_of({long_name}, {}), 6.5, {361.0}},
           {"a name is never capped", result_of({long_name}, {}), 10.0, {536.0}},
           {"a cell widens its column by its text + 20",
            result_of({"id"}, {{std::string(20, 'x')}}),
            6.5,
            {150.0}},
           {"cells are measured by their first 40 characters",
            result_of({"id"}, {{long_cell}}),
            6.5,
            {280.0}},
           {"cells are capped at 360", result_of({"id"}, {{long_cell}}), 10.0, {360.0}},
           {"a cap never narrows a wider name",
            result_of({long_name}, {{long_cell}}),
            10.0,
            {536.0}},
           {"NULL and numbers by their display text",
            result_of({"a", "b"}, {{NullCell{}, std::int64_t{123456789012345}}}),
            6.5,
            {70.0, 6.5 * 15 + 20}},
           {"only the first 60 rows count",
            result_of({"a", "b"}, late_wide_rows),
            6.5,
            {70.0, 70.0}},
           {"cells beyond the column list are ignored",
            result_of({"a"}, {{std::string("b"), std::string(40, 'z')}}),
            6.5,
            {70.0}},
       }) {
    GridState grid;
    grid.measure_columns(test_case.result, MonospaceTextRenderer(test_case.advance));
    EXPECT_EQ(grid.column_widths, test_case.expected) << test_case.what;
  }
}

TEST(GridMeasure, ResetsScrollAndKeepsTheSort) {
  GridState grid;
  grid.rect = {0, 0, 200, 30 + 26 * 4};
  grid.sort = 0;
  grid.ascending = false;
  grid.first_row = 7;
  grid.scroll_x = 40;
  grid.measure_columns(result_of({"v"}, {{std::int64_t{1}}, {std::int64_t{3}}, {std::int64_t{2}}}),
                       FixedTextRenderer());
  EXPECT_EQ(grid.first_row, 0U);
  EXPECT_EQ(grid.scroll_x, 0.0);
  EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{1, 2, 0}));
}

TEST(GridScroll, RowsClampToTheLastFullPage) {
  // 20 whole rows fit below the 30-high header (the 21st only partly).
  GridState grid;
  grid.rect = {0, 0, 300, 30 + 26 * 20 + 25};
  ASSERT_EQ(grid.visible_rows(), 20U);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

  struct Case {
    std::size_t start;
    std::int64_t delta;
    std::size_t rows;
    std::size_t expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {0, 3, 1000, 3},
           {0, 5000, 1000, 980},
           {980, 1, 1000, 980},
           {979, 1, 1000, 980},
           {10, -11, 1000, 0},
           {10, -10, 1000, 0},
           {10, -3, 1000, 7},
           {0, 5, 20, 0},      // everything fits
           {0, 5, 0, 0},       // no rows
           {500, 1, 100, 80},  // a result that shrank clamps on the next scroll
           {5, kMax, 1000, 980},
           {5, kMin, 1000, 0},
       }) {
    grid.first_row = test_case.start;
    grid.scroll_rows(test_case.delta, test_case.rows);
    EXPECT_EQ(grid.first_row, test_case.expected)
        << test_case.start << " + " << test_case.delta << " of " << test_case.rows;
  }

  GridState no_room;
  no_room.rect = {0, 0, 300, 20};  // shorter than the header
  EXPECT_EQ(no_room.visible_rows(), 0U);
  no_room.scroll_rows(4, 10);
  EXPECT_EQ(no_room.first_row, 4U);
}

TEST(GridScroll, ColumnsClampBetweenZeroAndTheOverflow) {
  GridState grid;
  grid.rect = {10, 0, 410, 300};
  grid.gutter_width = 0;                 // the cells take the whole width
  grid.column_widths = {200, 200, 200};  // 200 wider than the rectangle
  struct Case {
    double start;
    double delta;
    double expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {0, 50, 50}, {0, 1000, 200}, {150, -1000, 0}, {100, -40, 60}, {200, 1, 200}}) {
    grid.scroll_x = test_case.start;
    grid.scroll_columns(test_case.delta);
    EXPECT_EQ(grid.scroll_x, test_case.expected) << test_case.start << " + " << test_case.delta;
  }
  grid.column_widths = {100};  // fits: nothing to scroll
  grid.scroll_x = 0;
  grid.scroll_columns(30);
  EXPECT_EQ(grid.scroll_x, 0.0);
}

// Column 0 holds the sort keys; column 1 the original row index, to read the order by.
QueryResult sort_probe() {
  return result_of({"key", "row"}, {
                                       {std::int64_t{10}, std::int64_t{0}},
                                       {std::int64_t{9}, std::int64_t{1}},
                                       {std::string("abc"), std::int64_t{2}},
                                       {NullCell{}, std::int64_t{3}},
                                       {},  // no cell at the sort column: missing, first of all
                                       {std::int64_t{9}, std::int64_t{5}},
                                       {std::string("ABC"), std::int64_t{6}},
                                   });
}

TEST(GridSort, ClicksCycleAscendingDescendingAscending) {
  const QueryResult result = sort_probe();
  GridState grid;
  grid.measure_columns(result, FixedTextRenderer());
  ASSERT_EQ(grid.row_order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));

  struct Step {
    std::size_t clicked;
    std::size_t sort;
    bool ascending;
    std::vector<std::size_t> order;
  };
  // Equal keys (9 and 9, abc and ABC) keep result order in both directions; NULL and the
  // missing cell come last in both.
  for (const Step& step : std::vector<Step>{
           {0, 0, true, {1, 5, 0, 2, 6, 3, 4}},
           {0, 0, false, {2, 6, 0, 1, 5, 3, 4}},
           {0, 0, true, {1, 5, 0, 2, 6, 3, 4}},
           {1, 1, true, {0, 1, 2, 3, 5, 6, 4}},  // by index, the row without the cell last
           {0, 0, true, {1, 5, 0, 2, 6, 3, 4}},
       }) {
    grid.toggle_sort(step.clicked, result);
    EXPECT_EQ(grid.sort, std::optional<std::size_t>(step.sort)) << "click " << step.clicked;
    EXPECT_EQ(grid.ascending, step.ascending) << "click " << step.clicked;
    EXPECT_EQ(grid.row_order, step.order) << "click " << step.clicked;
  }
}

TEST(GridSort, KeepsTheScrollPosition) {
  const QueryResult result = numbered_result(100, 30);
  GridState grid;
  grid.rect = {0, 0, 400, 30 + 26 * 10};
  grid.measure_columns(result, FixedTextRenderer());
  grid.scroll_rows(40, result.rows.size());
  grid.scroll_columns(120);
  grid.toggle_sort(3, result);
  grid.toggle_sort(3, result);
  EXPECT_EQ(grid.first_row, 40U);
  EXPECT_EQ(grid.scroll_x, 120.0);
  EXPECT_EQ(grid.row_order.front(), 99U);
}

TEST(GridHover, RowUnderThePointerWithinTheVisibleRows) {
  GridState grid;
  grid.rect = {100, 50, 500, 50 + 30 + 26 * 3 + 10};  // 3 whole rows, a sliver below
  grid.row_order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  grid.first_row = 4;
  struct Case {
    wexo_ui::Point pointer;
    std::optional<std::size_t> expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {{200, 80}, 4},               // the header's bottom edge starts row 0
           {{200, 79.9}, std::nullopt},  // still in the header
           {{200, 106}, 5},
           {{200, 157.9}, 6},
           {{200, 158}, std::nullopt},  // the partly visible fourth row
           {{100, 90}, 4},              // left edge
           {{500, 90}, 4},              // right edge is inside for hovering
           {{99.9, 90}, std::nullopt},
           {{500.1, 90}, std::nullopt},
       }) {
    grid.hovered_row = 99;
    grid.hover_at(test_case.pointer);
    EXPECT_EQ(grid.hovered_row, test_case.expected)
        << test_case.pointer.x << ", " << test_case.pointer.y;
  }

  grid.first_row = 8;  // rows 8 and 9 exist, row 10 does not
  grid.hover_at({200, 140});
  EXPECT_EQ(grid.hovered_row, std::nullopt);
}

TEST(GridHeader, ColumnUnderThePointerFollowsHorizontalScroll) {
  GridState grid;
  grid.rect = {100, 50, 400, 300};
  grid.gutter_width = 0;
  grid.column_widths = {100, 150, 200};
  struct Case {
    double scroll_x;
    wexo_ui::Point pointer;
    std::optional<std::size_t> expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {0, {100, 50}, 0},
           {0, {199.9, 60}, 0},
           {0, {200, 60}, 1},
           {0, {399, 79.9}, 2},
           {0, {399, 80}, std::nullopt},  // below the header band
           {0, {99, 60}, std::nullopt},   // left of the grid
           {0, {400, 60}, std::nullopt},  // right edge is outside
           {120, {130, 60}, 1},
           {150, {100, 60}, 1},
       }) {
    grid.scroll_x = test_case.scroll_x;
    EXPECT_EQ(grid.header_column_at(test_case.pointer), test_case.expected)
        << test_case.scroll_x << " @ " << test_case.pointer.x << ", " << test_case.pointer.y;
  }
  grid.column_widths = {100};
  grid.scroll_x = 0;
  EXPECT_EQ(grid.header_column_at({250, 60}), std::nullopt);  // right of the last column
}

TEST(GridMeasure, ANewResultStartsInTheServersOrderWithNothingSelected) {
  const QueryResult result = numbered_result(5, 2);
  GridState grid;
  grid.measure_columns(result, FixedTextRenderer());
  grid.toggle_sort(1, result);
  grid.toggle_sort(1, result);
  grid.select_all();
  grid.start_result(result, FixedTextRenderer());
  EXPECT_EQ(grid.sort, std::nullopt);
  EXPECT_TRUE(grid.ascending);
  EXPECT_EQ(grid.selection, std::nullopt);
  EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// A grid of 30 rows x 4 columns of 100, 10 rows in view, gutter 40 from x 0.
GridState hit_grid() {
  GridState grid;
  grid.gutter_width = 40;
  grid.rect = {0, 0, 40 + 400 + kGridScrollbarThickness, 30 + 26 * 10};
  grid.column_widths = {100, 100, 100, 100};
  grid.row_order.resize(30);
  return grid;
}

TEST(GridHits, CellsGutterRowsAndHeaderEdges) {
  GridState grid = hit_grid();
  ASSERT_EQ(grid.visible_rows(), 10U);
  grid.first_row = 5;
  EXPECT_EQ(grid.cell_at({40, 30}), (GridCell{5, 0}));
  EXPECT_EQ(grid.cell_at({239.9, 81}), (GridCell{6, 1}));
  EXPECT_EQ(grid.cell_at({439, 289}), (GridCell{14, 3}));
  EXPECT_EQ(grid.cell_at({39, 40}), std::nullopt);  // the gutter
  EXPECT_EQ(grid.cell_at({100, 29}), std::nullopt);  // the header
  EXPECT_EQ(grid.cell_at({445, 40}), std::nullopt);  // the vertical scrollbar
  EXPECT_EQ(grid.gutter_row_at({10, 31}), std::optional<std::size_t>(5));
  EXPECT_EQ(grid.gutter_row_at({41, 31}), std::nullopt);

  // A press within 4 of a column's right edge resizes it and is never a header click.
  struct Case {
    wexo_ui::Point pointer;
    std::optional<std::size_t> edge;
  };
  for (const Case& test_case : std::vector<Case>{{{140, 10}, 0},
                                                 {{136, 10}, 0},
                                                 {{144, 10}, 0},
                                                 {{135, 10}, std::nullopt},
                                                 {{240, 29}, 1},
                                                 {{240, 30}, std::nullopt},  // below the header
                                                 {{442, 10}, 3}}) {
    EXPECT_EQ(grid.header_edge_at(test_case.pointer), test_case.edge) << test_case.pointer.x;
  }
  grid.scroll_x = 50;
  EXPECT_EQ(grid.header_edge_at({90, 10}), std::optional<std::size_t>(0));
}

TEST(GridSelection, MovesOfTheActiveCellAndExtendingAcrossThem) {
  // 30 rows x 4 columns, 10 rows a page.
  struct Case {
    GridCell from;
    GridMove move;
    GridCell to;
  };
  for (const Case& test_case : std::vector<Case>{
           {{0, 0}, GridMove::Left, {0, 0}},
           {{0, 0}, GridMove::Up, {0, 0}},
           {{0, 0}, GridMove::Right, {0, 1}},
           {{0, 3}, GridMove::Right, {0, 3}},
           {{29, 2}, GridMove::Down, {29, 2}},
           {{4, 2}, GridMove::PageUp, {0, 2}},
           {{15, 2}, GridMove::PageUp, {5, 2}},
           {{15, 2}, GridMove::PageDown, {25, 2}},
           {{25, 2}, GridMove::PageDown, {29, 2}},
           {{7, 2}, GridMove::RowStart, {7, 0}},
           {{7, 1}, GridMove::RowEnd, {7, 3}},
           {{7, 1}, GridMove::First, {0, 0}},
           {{7, 1}, GridMove::Last, {29, 3}},
       }) {
    EXPECT_EQ(moved_cell(test_case.from, test_case.move, 30, 4, 10), test_case.to)
        << test_case.from.row << "," << test_case.from.column << " move "
        << static_cast<int>(test_case.move);
  }

  GridState grid = hit_grid();
  grid.move_active(GridMove::Down, false);  // the first key selects the top-left cell
  EXPECT_EQ(grid.selection, (GridSelection{{0, 0}, {0, 0}}));
  grid.move_active(GridMove::Right, true);
  grid.move_active(GridMove::Down, true);
  EXPECT_EQ(grid.selection->range(), (GridRange{0, 1, 0, 1}));
  grid.move_active(GridMove::Last, true);  // scrolls the last row into view
  EXPECT_EQ(grid.selection->range(), (GridRange{0, 29, 0, 3}));
  EXPECT_EQ(grid.first_row, 20U);
  grid.move_active(GridMove::Up, false);  // without Shift the selection collapses
  EXPECT_EQ(grid.selection, (GridSelection{{28, 3}, {28, 3}}));

  grid.select_cell({3, 2}, false);
  grid.select_cell({1, 1}, true);  // Shift+click: a rectangle whichever way it is drawn
  EXPECT_EQ(grid.selection->range(), (GridRange{1, 3, 1, 2}));
  grid.select_rows(4, false);
  grid.select_rows(2, true);
  EXPECT_EQ(grid.selection->range(), (GridRange{2, 4, 0, 3}));
  grid.select_all();
  EXPECT_EQ(grid.selection->range(), (GridRange{0, 29, 0, 3}));

  GridState empty;
  empty.column_widths = {100};
  empty.select_all();
  empty.move_active(GridMove::Down, false);
  EXPECT_EQ(empty.selection, std::nullopt);
}

TEST(GridSelection, RevealScrollsTheLeastThatShowsTheCell) {
  GridState grid = hit_grid();
  grid.rect.x1 = 40 + 250 + kGridScrollbarThickness;  // two and a half columns in view
  grid.rect.y1 += kGridScrollbarThickness;             // and the horizontal bar under 10 rows
  ASSERT_EQ(grid.visible_rows(), 10U);
  grid.reveal({12, 3});
  EXPECT_EQ(grid.first_row, 3U);    // the row ends up at the bottom
  EXPECT_EQ(grid.scroll_x, 150.0);  // the column's right edge at the view's right
  grid.reveal({0, 1});
  EXPECT_EQ(grid.first_row, 0U);
  EXPECT_EQ(grid.scroll_x, 100.0);  // its left edge at the view's left
  grid.reveal({5, 1});
  EXPECT_EQ(grid.scroll_x, 100.0);  // already shown: no move
}

TEST(GridColumns, ResizingAndFittingToTheLoadedRows) {
  GridState grid;
  grid.rect = {0, 0, 300, 300};
  const QueryResult result =
      result_of({"name", "n"}, {{std::string("a"), std::int64_t{1}},
                                {std::string(30, 'w'), NullCell{}},
                                {std::string(80, 'x'), std::int64_t{2}}});
  grid.measure_columns(result, FixedTextRenderer());
  grid.scroll_x = grid.largest_scroll_x();
  grid.set_column_width(0, 5);
  EXPECT_EQ(grid.column_widths[0], kGridMinResizedWidth);
  EXPECT_LE(grid.scroll_x, grid.largest_scroll_x());  // narrower content clamps the scroll
  grid.set_column_width(7, 500);  // no such column
  // The widest painted text (57 characters and "…") wins over the name: 58 x 6.5 + 20.
  EXPECT_DOUBLE_EQ(grid.fitted_width(0, result, FixedTextRenderer()), 58 * 6.5 + 20);
  // "NULL" + 20 is narrower than the name "n" with its room for the sort arrow.
  EXPECT_DOUBLE_EQ(grid.fitted_width(1, result, FixedTextRenderer()), 4 * 6.5 + 20);
}

}  // namespace
}  // namespace db_client
