/*
 * Paints the schema tree with a fixed-metric text renderer into a recording scene, then checks the
 * recorded text, band and chip operations one by one. The fixture places the tree at x 20 to 288,
 * starting at y 100, with a 26-high header and room for exactly 12 rows of 24. row_text_top turns
 * a row index and a font size into the expected top of centred text. The tests cover the header,
 * schema, table and column rows, the selection and hover bands, and names shortened before the row
 * count along with their tooltips. They also check that only the visible slice is painted and that
 * the row metrics follow the renderer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"
#include "palette/workspace_palette.h"
#include "schema_tree/schema_tree_state.h"
#include "tree_fixtures.h"

namespace db_client {
namespace {

using testing::music_catalog;
using testing::wide_catalog;
using wexo_ui::Color;
using wexo_ui::Point;
using wexo_ui::Rect;
using wexo_ui::RoundedFillOp;
using wexo_ui::TextOp;

// Fixed metrics: a code point is half its size wide and every line 1.2 x size high, so
// rows are 24 high (12.5 x 1.2 + 8 = 23 is below the minimum) and the header 26.
class SchemaTreePaintTest : public ::testing::Test {
 protected:
  // The bottom is 100 + 26 + 24 x 12 = 414, so the tree holds the header and exactly twelve rows.
  // OnlyTheRowsInViewArePainted counts on that twelve.
  SchemaTreePaintTest() { tree.rect = {20, 100, 288, 100 + 26 + 24 * 12}; }

  void paint(const Catalog& catalog) {
    // Clearing first means each check sees only the operations from this paint call. Some tests
    // paint more than once.
    scene.clear();
    tree.paint(scene, text, theme, palette, catalog);
  }

  // Top of a text of `size` centred in row `row` (0 = first row below the header).
  static double row_text_top(int row, double size) {
    // Rows start at 126, which is the top 100 plus the 26 header. Text is centred in the 24-high
    // row, and a line is 1.2 x size high. Example: row 0 at size 12.5 gives 126 + (24 - 15) x 0.5
    // = 130.5.
    return 126.0 + 24.0 * row + (24.0 - 1.2 * size) * 0.5;
  }

  struct ExpectedText {
    std::string text;
    Point top_left;
    double size;
    Color color;
  };
  // Texts are compared in paint order, so the expected list must follow the order the tree paints
  // them. The count is asserted first, and on a mismatch every painted text is printed.
  void expect_texts(const std::vector<ExpectedText>& expected) const {
    const std::vector<TextOp> painted = scene.ops_of<TextOp>();
    ASSERT_EQ(painted.size(), expected.size()) << ::testing::PrintToString(scene.texts());
    for (std::size_t index = 0; index < expected.size(); ++index) {
      SCOPED_TRACE(expected[index].text);
      EXPECT_EQ(painted[index].text, expected[index].text);
      EXPECT_DOUBLE_EQ(painted[index].top_left.x, expected[index].top_left.x);
      EXPECT_DOUBLE_EQ(painted[index].top_left.y, expected[index].top_left.y);
      EXPECT_EQ(painted[index].size, expected[index].size);
      EXPECT_EQ(painted[index].color, expected[index].color);
    }
  }

  wexo_ui::FixedTextRenderer text;
  wexo_ui::Theme theme = wexo_ui::Theme::light();
  WorkspacePalette palette = workspace_palette(theme);
  wexo_ui::RecordingScene scene;
  SchemaTreeState tree;
};

// Each row paints its disclosure triangle, a kind icon for relations, the name and a right-aligned
// count. Schema counts are size 11 and end 12 inside the edge, so "3", one code point 5.5 wide,
// starts at 288 - 12 - 5.5. Table counts are size 10.5 and end 14 inside. The triangle sits at 28
// for schemas and 38 for tables. Names start at 44 and 70.
TEST_F(SchemaTreePaintTest, HeaderSchemasTablesAndViews) {
  paint(music_catalog());
  const wexo_ui::ThemeColors& colors = theme.colors;
  expect_texts({
      {"SCHEMA", {34, 100 + (26 - 12) * 0.5}, 10, colors.text_muted},
      {"\u25BE", {28, row_text_top(0, 11)}, 11, colors.text_muted},
      {"main", {44, row_text_top(0, 12.5)}, 12.5, colors.text},
      {"3", {288 - 12 - 5.5, row_text_top(0, 11)}, 11, colors.text_muted},
      {"\u25B8", {38, row_text_top(1, 10)}, 10, colors.text_muted},
      {"\u25EB", {52, row_text_top(1, 12)}, 12, colors.info},  // a view, no row count
      {"v_recent", {70, row_text_top(1, 12.5)}, 12.5, colors.text},
      {"\u25B8", {38, row_text_top(2, 10)}, 10, colors.text_muted},
      {"\u25A6", {52, row_text_top(2, 12)}, 12, colors.accent},
      {"tracks", {70, row_text_top(2, 12.5)}, 12.5, colors.text},
      {"42", {288 - 14 - 10.5, row_text_top(2, 10.5)}, 10.5, colors.text_muted},
      {"\u25B8", {38, row_text_top(3, 10)}, 10, colors.text_muted},
      {"\u25A6", {52, row_text_top(3, 12)}, 12, colors.accent},
      {"albums", {70, row_text_top(3, 12.5)}, 12.5, colors.text},
      {"7", {288 - 14 - 5.25, row_text_top(3, 10.5)}, 10.5, colors.text_muted},
      {"\u25B8", {28, row_text_top(4, 11)}, 11, colors.text_muted},
      {"archive", {44, row_text_top(4, 12.5)}, 12.5, colors.text},
      {"1", {288 - 12 - 5.5, row_text_top(4, 11)}, 11, colors.text_muted},
  });
  // With no table selected or expanded, this paint records no rounded fill at all.
  EXPECT_TRUE(scene.ops_of<RoundedFillOp>().empty());
  // Paint stores the metrics on the tree. 12.5 x 1.2 + 8 = 23 is raised to the minimum of 24. The
  // header is 26.
  EXPECT_EQ(tree.row_height, 24.0);
  EXPECT_EQ(tree.header_height, 26.0);
}

// Expanding tracks puts its three columns in rows 3 to 5. Each chip starts at x 54 and runs from 4
// to 20 below the row top, with caps of 4. The glyph is one size-10 code point, 5 wide and 12
// high, centred in the chip. The label starts at 78.
TEST_F(SchemaTreePaintTest, ColumnRowsCarryAKindChipAndTheirLabel) {
  tree.toggle_table("main", "tracks");
  paint(music_catalog());
  const std::vector<RoundedFillOp> chips = scene.ops_of<RoundedFillOp>();
  ASSERT_EQ(chips.size(), 3U);
  const Color expected_colours[] = {theme.colors.info, theme.colors.warning, theme.colors.success};
  const char* expected_labels[] = {"id  PK  INTEGER", "title \u00b7  TEXT", "length  REAL"};
  const char* expected_glyphs[] = {"#", "T", "~"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(expected_labels[row]);
    const double top = 126.0 + 24.0 * (3 + row);
    EXPECT_EQ(chips[row].rect, (Rect{54, top + 4, 54 + theme.chip_width, top + 20}));
    EXPECT_EQ(chips[row].cap, 4.0);
    EXPECT_EQ(chips[row].color, expected_colours[row]);
    const TextOp* glyph = scene.find_text(expected_glyphs[row]);
    ASSERT_NE(glyph, nullptr);
    EXPECT_DOUBLE_EQ(glyph->top_left.x, 54 + theme.chip_width * 0.5 - 2.5);
    EXPECT_DOUBLE_EQ(glyph->top_left.y, top + 12 - 6);
    EXPECT_EQ(glyph->color, wexo_ui::Colors::on_surface(expected_colours[row]).primary);
    const TextOp* label = scene.find_text(expected_labels[row]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->top_left, (Point{78, row_text_top(3 + row, 11.5)}));
    EXPECT_EQ(label->color, theme.colors.text_muted);
  }
  // Text 7 is tracks' triangle. It follows the header, main's triangle, name and count, and then
  // v_recent's triangle, icon and name. It turns from ▸ to ▾ once the table is expanded.
  EXPECT_EQ(scene.texts()[7], "\u25BE");  // tracks shows its columns
}

// Bands run from x 24 to 284, which is 4 inside each side of the tree, and cover the whole row.
// tracks is row 2 (174 to 198) and albums row 3. The selection band is painted before the hover
// band.
TEST_F(SchemaTreePaintTest, SelectedAndHoveredTableBands) {
  tree.selected_table = TreeTable{"main", "tracks"};
  tree.pointer = {200, 126 + 24 * 3 + 5};  // over albums
  paint(music_catalog());
  const std::vector<RoundedFillOp> bands = scene.ops_of<RoundedFillOp>();
  ASSERT_EQ(bands.size(), 2U);
  EXPECT_EQ(bands[0].rect, (Rect{24, 126 + 48, 284, 126 + 72}));
  EXPECT_EQ(bands[0].color, palette.selection);
  EXPECT_EQ(bands[0].cap, 5.0);
  EXPECT_EQ(bands[1].rect, (Rect{24, 126 + 72, 284, 126 + 96}));
  EXPECT_EQ(bands[1].color, palette.hover);

  // When the pointer is over the selected row, only one band is recorded, and it is the selection.
  tree.pointer = {200, 126 + 24 * 2 + 5};  // over the selected table: selection wins
  paint(music_catalog());
  ASSERT_EQ(scene.ops_of<RoundedFillOp>().size(), 1U);
  EXPECT_EQ(scene.ops_of<RoundedFillOp>()[0].color, palette.selection);

  // archive is collapsed and the catalog has no archive.tracks, so no painted row matches the
  // selection either.
  tree.pointer = {200, 126 + 5};  // over a schema row: schema rows are never filled
  tree.selected_table = TreeTable{"archive", "tracks"};
  paint(music_catalog());
  EXPECT_TRUE(scene.ops_of<RoundedFillOp>().empty());
}

// A name ends 8 before the count at its right (or the tree's edge), shortened with "…" at
// 6.25 per code point; the full name is the tooltip over what was painted.
TEST_F(SchemaTreePaintTest, LongTableNamesStopBeforeTheRowCount) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> rows;
    std::string count;   // the chip as painted, empty for none
    std::size_t kept;    // code points of the name before the ellipsis
  };
  // A size-12.5 code point is 6.25 wide. The case comments give the width left for each name,
  // which limits the code points, ellipsis included. 185.5 / 6.25 = 29.68 allows 29, so 28 are
  // kept. 148.75 allows 23, so 22 are kept. 204 allows 32, so 31 are kept. "1,234,567" is 9 code
  // points of 5.25, which is 47.25.
  const Case cases[] = {
      // "42" starts at 288 - 14 - 10.5 = 263.5; 263.5 - 8 - 70 leaves 185.5.
      {"small count", 42, "42", 28},
      // "1,234,567" starts at 288 - 14 - 47.25 = 226.75, leaving 148.75.
      {"large count", 1234567, "1,234,567", 22},
      // No count: the name may run to 288 - 14, leaving 204.
      {"no count", std::nullopt, "", 31},
  };
  // Forty code points never fit in any case, so every case must shorten the name.
  const std::string long_name(40, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalog catalog = music_catalog();
    // tables[1] is tracks, painted in row 2 between v_recent and albums.
    catalog.schemas[0].tables[1].name = long_name;
    catalog.schemas[0].tables[1].row_count = c.rows;
    paint(catalog);
    const TextOp* name = scene.find_text(std::string(c.kept, 'n') + "\u2026");
    ASSERT_NE(name, nullptr) << ::testing::PrintToString(scene.texts());
    // The painted width counts the kept code points plus one for the ellipsis.
    const double name_end = name->top_left.x + static_cast<double>(c.kept + 1) * 6.25;
    // Without a count the name may reach the edge's 14 itself, with no gap.
    const double limit =
        c.count.empty() ? 288.0 - 14.0 + 8.0 : scene.find_text(c.count)->top_left.x;
    // This bound checks that the shortened name plus the 8 gap still fits.
    EXPECT_LE(name_end + 8.0, limit);
    // This bound checks that one more code point would not fit, so the name is cut no further than
    // needed.
    EXPECT_GT(name_end + 6.25 + 8.0, limit) << "not shortened more than needed";
    // A point 10 right of and 5 below the painted name's corner falls inside it, and the tooltip
    // there is the full name.
    EXPECT_EQ(tree.tooltip_at({name->top_left.x + 10, name->top_left.y + 5}), long_name);
  }
  // Row 0 is the schema "main", whose name fits, so it has no tooltip.
  EXPECT_EQ(tree.tooltip_at({200, 126 + 5}), std::nullopt) << "a name that fits has none";

  Catalog catalog = music_catalog();
  catalog.schemas[0].tables[1].name = long_name;
  // The tree now runs from 20 to 80. tracks' count "42" starts at 80 - 14 - 10.5 = 55.5, which is
  // left of the name column at 70.
  tree.rect.x1 = tree.rect.x0 + 60;  // too narrow for even "…" before the count
  paint(catalog);
  for (const std::string& painted : scene.texts()) {
    EXPECT_EQ(painted.find("nn"), std::string::npos) << painted;
  }
}

// Only texts of size 12.5, the name size, are collected, so triangles, icons and counts drop out.
// Scrolled to row 5000, the twelve names must run from table_4999 onward, one per row in the rect.
TEST_F(SchemaTreePaintTest, OnlyTheRowsInViewArePainted) {
  const Catalog catalog = wide_catalog(10'000, 0);
  tree.first_row = 5000;
  paint(catalog);
  std::vector<std::string> names;
  for (const TextOp& op : scene.ops_of<TextOp>()) {
    if (op.size == 12.5) {
      names.push_back(op.text);
    }
  }
  std::vector<std::string> expected;
  for (int index = 4999; index < 4999 + 12; ++index) {
    expected.push_back("table_" + std::to_string(index));
  }
  EXPECT_EQ(names, expected);
}

// Both an empty catalog and a first_row past the last index leave nothing below the header.
TEST_F(SchemaTreePaintTest, EmptyCatalogAndScrolledPastTheEndPaintOnlyTheHeader) {
  paint(Catalog{});
  EXPECT_EQ(scene.texts(), (std::vector<std::string>{"SCHEMA"}));
  tree.first_row = 5;  // the music catalog has 5 rows: 0 .. 4
  paint(music_catalog());
  EXPECT_EQ(scene.texts(), (std::vector<std::string>{"SCHEMA"}));
}

TEST_F(SchemaTreePaintTest, RowMetricsFollowTheFont) {
  class TallLines final : public wexo_ui::TextRenderer {
   public:
    wexo_ui::Size measure(std::string_view label, double size) const override {
      return {static_cast<double>(label.size()) * size * 0.5, size * 2.0};
    }
  };
  // The local renderer is passed directly, bypassing the fixture's fixed-metric one.
  tree.paint(scene, TallLines(), theme, palette, music_catalog());
  EXPECT_EQ(tree.row_height, 33.0);     // 12.5 x 2 + 8
  EXPECT_EQ(tree.header_height, 32.0);  // 10 x 2 + 12
  // The fixture rect is 314 high. (314 - 32) / 33 = 8.5, which rounds down to 8 full rows.
  EXPECT_EQ(tree.visible_rows(), 8U);   // (314 - 32) / 33
}

}  // namespace
}  // namespace db_client
