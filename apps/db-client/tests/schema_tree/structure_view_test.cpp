/*
 * Paints one relation's structure into a recording scene: a title, then COLUMNS, KEYS and INDEXES
 * sections. It then checks the recorded texts, positions, fills, lines, chips and clip layer. The
 * tracks fixture has four columns, a primary key, a foreign key and two indexes, so all three
 * sections appear. Other tests cover long cells shortened with an ellipsis and given a tooltip,
 * and scrolling inside the 690 x 400 rect with its clamps. They also check that sections with no
 * content are left out.
 */
#include "schema_tree/structure_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/theme.h"
#include "tree_fixtures.h"

namespace db_client {
namespace {

using testing::column;
using testing::table;
using testing::view;
using wexo_ui::FillOp;
using wexo_ui::Point;
using wexo_ui::Rect;
using wexo_ui::TextOp;
using Texts = std::vector<std::string>;

// The dash fills empty cells: the references of a primary key, or the Unique cell of an index that
// is not unique.
constexpr std::string_view kDash = "\u2014";

// id is a NOT NULL key; album_id is NOT NULL; title is NOT NULL with a default; length is
// nullable. Forty-two rows are known. Of the two indexes, only the two-column one is unique.
CatalogRelation tracks() {
  CatalogRelation relation =
      table("tracks",
            {column("id", "INTEGER", true, true), column("album_id", "INTEGER", true),
             column("title", "TEXT", true, false, "'untitled'"), column("length", "REAL")},
            42);
  relation.foreign_keys = {{"album_id", "albums", "id"}};
  relation.indexes = {{"idx_title", {"title"}, false},
                      {"idx_album_title", {"album_id", "title"}, true}};
  return relation;
}

// Fixed metrics: rows 26 high (12.5 x 1.2 + 10 = 25 is below the minimum), header bands 28,
// the title line 30, section labels 18.
class StructureViewTest : public ::testing::Test {
 protected:
  void paint(const CatalogRelation& relation) {
    scene.clear();
    structure.paint(scene, text, theme, palette, relation, rect);
  }

  wexo_ui::FixedTextRenderer text;
  wexo_ui::Theme theme = wexo_ui::Theme::light();
  WorkspacePalette palette = workspace_palette(theme);
  wexo_ui::RecordingScene scene;
  // The rect is 690 wide and 400 high; the tall-description test depends on that 400.
  Rect rect{10, 100, 700, 500};
  StructureView structure;
};

// The title is the name, three spaces, and then in parentheses the column count, singular for one.
// A known row count follows the column count. The views and nullopt cases show only columns. The
// title is drawn at size 16, 4 right of the rect's corner.
TEST_F(StructureViewTest, TitleCountsColumnsAndKnownRows) {
  struct Case {
    CatalogRelation relation;
    std::string expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {tracks(), "tracks   (4 columns, 42 rows)"},
           {view("v_recent", {column("id", "INTEGER"), column("t", "TEXT")}),
            "v_recent   (2 columns)"},
           {table("one", {column("id", "INTEGER")}, 0), "one   (1 column, 0 rows)"},
           {table("uncounted", {}, std::nullopt), "uncounted   (0 columns)"},
       }) {
    paint(test_case.relation);
    const TextOp title = scene.ops_of<TextOp>().front();
    EXPECT_EQ(title.text, test_case.expected);
    EXPECT_EQ(title.top_left, (Point{14, 100}));
    EXPECT_EQ(title.size, 16.0);
    EXPECT_EQ(title.color, theme.colors.text);
  }
}

// Each column row paints its Default only when one is set and "PK" only for a key, then its kind
// glyph. KEYS has one PRIMARY KEY line per key column and then each foreign key. An index shows
// its name, UNIQUE or the dash, and its columns joined by ", ".
TEST_F(StructureViewTest, ColumnsKeysAndIndexesInOrder) {
  paint(tracks());
  const std::string dash(kDash);
  // One line per painted row.
  // clang-format off
  EXPECT_EQ(scene.texts(),
            (Texts{"tracks   (4 columns, 42 rows)",
                   "COLUMNS", "Name", "Type", "Null", "Default", "Key",
                   "id", "INTEGER", "NOT NULL", "PK", "#",
                   "album_id", "INTEGER", "NOT NULL", "#",
                   "title", "TEXT", "NOT NULL", "'untitled'", "T",
                   "length", "REAL", "nullable", "~",
                   "KEYS", "Constraint", "Column", "References",
                   "PRIMARY KEY", "id", dash,
                   "FOREIGN KEY", "album_id", "albums.id",
                   "INDEXES", "Index", "Unique", "Columns",
                   "idx_title", dash, "title",
                   "idx_album_title", "UNIQUE", "album_id, title"}));
  // clang-format on
}

// The vertical layout is: title 100 to 130, label band of 18, header band of 28, then rows of 26
// from 176. The offsets centre size-11 label text, size-11.5 header text and size-12.5 row text.
// Cell columns start at 16, 216, 376, 446 and 526, measured from the rect's left at 10.
TEST_F(StructureViewTest, SectionGeometryAndColours) {
  paint(tracks());
  const wexo_ui::ThemeColors& colors = theme.colors;
  struct Case {
    std::string text;
    Point top_left;
    wexo_ui::Color color;
  };
  for (const Case& test_case : std::vector<Case>{
           {"COLUMNS", {16, 130 + (18 - 13.2) * 0.5}, colors.text_muted},
           {"Name", {16, 148 + (28 - 13.8) * 0.5}, colors.text},
           {"Default", {446, 148 + (28 - 13.8) * 0.5}, colors.text},
           {"Key", {526, 148 + (28 - 13.8) * 0.5}, colors.text},
           {"id", {16, 176 + 5.5}, colors.text},
           {"INTEGER", {216, 176 + 5.5}, colors.text_muted},
           {"NOT NULL", {376, 176 + 5.5}, colors.danger},
           {"PK", {526, 176 + 5.5}, colors.warning},
           {"'untitled'", {446, 228 + 5.5}, colors.text_muted},
           {"nullable", {376, 254 + 5.5}, colors.text_muted},
           // COLUMNS ends at 176 + 4 x 26 = 280, then the 18 gap.
           {"KEYS", {16, 298 + 2.4}, colors.text_muted},
           {"References", {376, 316 + 7.1}, colors.text},
           {"PRIMARY KEY", {16, 344 + 5.5}, colors.warning},
           {"FOREIGN KEY", {16, 370 + 5.5}, colors.info},
           {"albums.id", {376, 370 + 5.5}, colors.text_muted},
           {"INDEXES", {16, 414 + 2.4}, colors.text_muted},
           {"Unique", {256, 432 + 7.1}, colors.text},
           {"Columns", {346, 432 + 7.1}, colors.text},
           {"UNIQUE", {256, 486 + 5.5}, colors.text},
           {"album_id, title", {346, 486 + 5.5}, colors.text_muted},
       }) {
    SCOPED_TRACE(test_case.text);
    // "id" also appears in KEYS, so the first match has to be the COLUMNS cell.
    const TextOp* painted = scene.find_text(test_case.text);  // the first of equal texts
    ASSERT_NE(painted, nullptr);
    EXPECT_DOUBLE_EQ(painted->top_left.x, test_case.top_left.x);
    EXPECT_DOUBLE_EQ(painted->top_left.y, test_case.top_left.y);
    EXPECT_EQ(painted->color, test_case.color);
  }

  // Each header band is filled with tab_strip, and every second body row with ink_wash. The last
  // band, 486 to 512, lies partly below 500.
  const std::vector<FillOp> fills = scene.ops_of<FillOp>();
  const std::vector<FillOp> expected_fills = {
      {{10, 148, 700, 176}, palette.tab_strip},  // COLUMNS header band
      {{10, 202, 700, 228}, palette.ink_wash},   // its second row
      {{10, 254, 700, 280}, palette.ink_wash},   // its fourth row
      {{10, 316, 700, 344}, palette.tab_strip},  // KEYS
      {{10, 370, 700, 396}, palette.ink_wash},
      {{10, 432, 700, 460}, palette.tab_strip},  // INDEXES
      {{10, 486, 700, 512}, palette.ink_wash},   // past the bottom: clipped by the layer
  };
  ASSERT_EQ(fills.size(), expected_fills.size());
  for (std::size_t index = 0; index < fills.size(); ++index) {
    EXPECT_EQ(fills[index].rect, expected_fills[index].rect) << index;
    EXPECT_EQ(fills[index].color, expected_fills[index].color) << index;
  }

  // There is one line under each of the three header bands, 1 wide, in the edge colour for
  // tab_strip.
  const auto lines = scene.ops_of<wexo_ui::PolylineOp>();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{10, 176}, {700, 176}}));
  EXPECT_EQ(lines[0].width, 1.0);
  EXPECT_EQ(lines[0].color, wexo_ui::surface::edge_on(palette.tab_strip));

  // There is one chip per column row, in the Key column: x 678, 5 below the row top, 16 high. The
  // first is INTEGER's info colour and the last REAL's success colour.
  const auto chips = scene.ops_of<wexo_ui::RoundedFillOp>();
  ASSERT_EQ(chips.size(), 4U);
  EXPECT_EQ(chips[0].rect, (Rect{678, 181, 678 + theme.chip_width, 197}));
  EXPECT_EQ(chips[0].color, theme.colors.info);
  EXPECT_EQ(chips[3].color, theme.colors.success);
  // Paint opens a single layer clipped to the rect, and it is closed again before paint returns.
  const auto layers = scene.ops_of<wexo_ui::PushLayerOp>();
  ASSERT_EQ(layers.size(), 1U);
  EXPECT_EQ(layers[0].clip, rect);
  EXPECT_EQ(scene.open_layers(), 0);
}

// Cells end 8 before the next column (the Key column's text before the kind chip), the
// last column of KEYS and INDEXES 6 inside the right edge; the full text is the tooltip.
TEST_F(StructureViewTest, LongCellsStopBeforeTheNextColumn) {
  const std::string sequence = "nextval('tracks_track_id_seq'::regclass)";
  const std::string references(120, 'r');
  CatalogRelation relation = table("t", {column("id", "INTEGER", true, true, sequence)}, 1);
  relation.foreign_keys = {{"id", references, "id"}};
  paint(relation);

  // Default starts at 10 + 430 + 6 = 446 and must end by 10 + 510 - 8 = 512: 66 wide holds
  // nine code points and the ellipsis at 6.25 each.
  const TextOp* shortened = scene.find_text(sequence.substr(0, 9) + "\u2026");
  ASSERT_NE(shortened, nullptr) << ::testing::PrintToString(scene.texts());
  EXPECT_EQ(shortened->top_left.x, 446);
  // Inside the shortened cell the tooltip is the full default. The id cell fits, so it has none.
  EXPECT_EQ(structure.tooltip_at({shortened->top_left.x + 3, shortened->top_left.y + 3}), sequence);
  EXPECT_EQ(structure.tooltip_at({20, shortened->top_left.y + 3}), std::nullopt) << "id fits";

  // References from 376 to 700 - 6: 318 wide, 49 code points and the ellipsis.
  EXPECT_NE(scene.find_text(references.substr(0, 49) + "\u2026"), nullptr);
}

// Forty columns push the content well past the rect's height, so there is room to scroll.
TEST_F(StructureViewTest, ATallDescriptionScrollsWithinItsRectangle) {
  std::vector<CatalogColumn> many;
  for (int number = 0; number < 40; ++number) {
    many.push_back(column("c" + std::to_string(number), "TEXT"));
  }
  const CatalogRelation tall = table("tall", many, 5);
  paint(tall);
  // Title 30, label 18, header 28, 40 rows of 26: 1116 high in a rectangle 400 high.
  EXPECT_DOUBLE_EQ(structure.max_scroll(), 1116 - 400);
  // A freshly painted relation starts unscrolled.
  EXPECT_EQ(structure.scroll(), 0);

  structure.scroll_by(100);
  paint(tall);
  // The title scrolls with the content, from 100 to 0.
  EXPECT_DOUBLE_EQ(scene.find_text("tall   (40 columns, 5 rows)")->top_left.y, 0);
  EXPECT_DOUBLE_EQ(scene.find_text("c0")->top_left.y, 176 - 100 + 5.5);
  // Scrolling beyond either end clamps to max_scroll or to 0.
  structure.scroll_by(10'000);
  EXPECT_DOUBLE_EQ(structure.scroll(), structure.max_scroll());
  structure.scroll_by(-10'000);
  EXPECT_EQ(structure.scroll(), 0);

  // Scrolled by 300 on tall, painting tracks must give a scroll of 0.
  structure.scroll_by(300);
  paint(tracks());
  EXPECT_EQ(structure.scroll(), 0) << "another table starts at its top, and this one fits";
}

// A relation with no keys or indexes paints only the title and COLUMNS, which is eleven texts
// here. That is why INDEXES is read from text 11 onward below.
TEST_F(StructureViewTest, SectionsWithoutContentAreLeftOut) {
  const std::string dash(kDash);
  CatalogRelation plain = table("plain", {column("a", "TEXT")}, 3);
  paint(plain);
  EXPECT_EQ(scene.texts(), (Texts{"plain   (1 column, 3 rows)", "COLUMNS", "Name", "Type", "Null",
                                  "Default", "Key", "a", "TEXT", "nullable", "T"}));

  CatalogRelation indexed = plain;
  indexed.indexes = {{"idx_a", {"a"}, false}};
  paint(indexed);
  const Texts texts = scene.texts();
  EXPECT_EQ(Texts(texts.begin() + 11, texts.end()),
            (Texts{"INDEXES", "Index", "Unique", "Columns", "idx_a", dash, "a"}));
  // INDEXES follows COLUMNS directly: 130 + 18 + 28 + 26 + 18.
  EXPECT_DOUBLE_EQ(scene.find_text("INDEXES")->top_left.y, 220 + 2.4);

  // A two-column key gives one PRIMARY KEY line per column, each with the dash for references.
  // Those ten texts end the list.
  CatalogRelation composite =
      table("pairs", {column("left", "INT", true, true), column("right", "INT", true, true)}, 0);
  paint(composite);
  const Texts keyed = scene.texts();
  EXPECT_EQ(Texts(keyed.end() - 10, keyed.end()),
            (Texts{"KEYS", "Constraint", "Column", "References", "PRIMARY KEY", "left", dash,
                   "PRIMARY KEY", "right", dash}));

  // A foreign key on its own is enough to bring in the KEYS section. Its reference is painted as
  // table.column.
  CatalogRelation foreign_only = plain;
  foreign_only.foreign_keys = {{"a", "other", "b"}};
  paint(foreign_only);
  EXPECT_EQ(scene.texts().back(), "other.b");
  EXPECT_NE(scene.find_text("KEYS"), nullptr);
}

}  // namespace
}  // namespace db_client
