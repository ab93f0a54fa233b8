/*
 * Tests SchemaTreeState without painting. It checks the flattened row list against a catalog and
 * the expansion state, hit testing of points, scroll clamping, and the helpers that label and
 * style columns. Expansion is stored by schema and table name, not tied to catalog contents. The
 * tests therefore swap catalogs under one state and toggle names the catalog lacks. One test
 * checks the rows after each of 200 random toggles against a plain nested flattening of the
 * catalog.
 */
#include "schema_tree/schema_tree_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "schema_tree/column_style.h"
#include "tree_fixtures.h"

namespace db_client {
namespace {

using testing::all_rows;
using testing::column;
using testing::music_catalog;
using testing::table;
using Rows = std::vector<std::string>;

// Every step acts on the same tree, so each expected list is the combined result of all steps so
// far.
TEST(SchemaTreeRows, FollowTheExpansionInCatalogOrder) {
  const Catalog catalog = music_catalog();
  SchemaTreeState tree;

  struct Step {
    const char* what;
    std::function<void(SchemaTreeState&)> act;
    Rows expected;
  };
  const Rows main_tables = {"main.v_recent", "main.tracks", "main.albums"};
  for (const Step& step : std::vector<Step>{
           {"main is expanded from the start, other schemas are not", [](SchemaTreeState&) {},
            {"main", "main.v_recent", "main.tracks", "main.albums", "archive"}},
           {"a table lists its columns", [](SchemaTreeState& t) { t.toggle_table("main", "tracks"); },
            {"main", "main.v_recent", "main.tracks", "main.tracks.id", "main.tracks.title",
             "main.tracks.length", "main.albums", "archive"}},
           {"a second schema opens below", [](SchemaTreeState& t) { t.toggle_schema("archive"); },
            {"main", "main.v_recent", "main.tracks", "main.tracks.id", "main.tracks.title",
             "main.tracks.length", "main.albums", "archive", "archive.old"}},
           {"collapsing a schema hides its tables and their columns",
            [](SchemaTreeState& t) { t.toggle_schema("main"); }, {"main", "archive", "archive.old"}},
           {"a table keeps its expansion while its schema is closed",
            [](SchemaTreeState& t) { t.toggle_schema("main"); },
            {"main", "main.v_recent", "main.tracks", "main.tracks.id", "main.tracks.title",
             "main.tracks.length", "main.albums", "archive", "archive.old"}},
           {"a name the catalog does not hold changes nothing",
            [](SchemaTreeState& t) {
              // Both names are missing from the catalog, so the rows stay the same. The checks
              // after the loop show the toggles were still recorded.
              t.toggle_table("archive", "tracks");
              t.toggle_schema("nowhere");
            },
            {"main", "main.v_recent", "main.tracks", "main.tracks.id", "main.tracks.title",
             "main.tracks.length", "main.albums", "archive", "archive.old"}},
           {"toggling again closes", [](SchemaTreeState& t) { t.toggle_table("main", "tracks"); },
            {"main", "main.v_recent", "main.tracks", "main.albums", "archive", "archive.old"}},
       }) {
    // The rows are rebuilt from the catalog and the tree at each check; only the expansion is kept
    // between steps.
    step.act(tree);
    EXPECT_EQ(all_rows(tree, catalog), step.expected) << step.what;
  }
  // archive.tracks reads as expanded from the earlier toggle, even though the catalog never held
  // it. main.tracks was toggled twice, so it is closed again.
  EXPECT_TRUE(tree.is_table_expanded("archive", "tracks"));
  EXPECT_FALSE(tree.is_table_expanded("main", "tracks"));
  EXPECT_TRUE(tree.is_schema_expanded("nowhere"));
  // The last step leaves six rows, numbered 0 to 5, so index 6 has no row.
  EXPECT_EQ(tree.row_at(catalog, 6), std::nullopt);
}

TEST(SchemaTreeRows, ExpansionSurvivesCatalogReplacement) {
  SchemaTreeState tree;
  tree.toggle_table("main", "tracks");
  Catalog catalog = music_catalog();
  // Eight rows: main, its three relations, tracks' three columns, and archive.
  ASSERT_EQ(tree.row_count(catalog), 8U);

  // Reloaded without "tracks": the name no longer matches anything.
  Catalog without = music_catalog();
  // Index 1 is tracks, so the reload drops the expanded table.
  without.schemas[0].tables.erase(without.schemas[0].tables.begin() + 1);
  catalog = without;
  EXPECT_EQ(all_rows(tree, catalog), (Rows{"main", "main.v_recent", "main.albums", "archive"}));

  // Reloaded with it again, a column added: it comes back expanded, with the new column.
  Catalog again = music_catalog();
  // The added column appears without any toggle, because the rows are read from the current
  // catalog.
  again.schemas[0].tables[1].columns.push_back(column("year", "INT"));
  catalog = again;
  EXPECT_EQ(all_rows(tree, catalog),
            (Rows{"main", "main.v_recent", "main.tracks", "main.tracks.id", "main.tracks.title",
                  "main.tracks.length", "main.tracks.year", "main.albums", "archive"}));

  // Same shape, one table renamed in place of an expanded one.
  Catalog renamed = again;
  // songs now sits where tracks was but is not expanded. Expansion follows the name, not the
  // position.
  renamed.schemas[0].tables[1].name = "songs";
  catalog = renamed;
  EXPECT_EQ(all_rows(tree, catalog),
            (Rows{"main", "main.v_recent", "main.songs", "main.albums", "archive"}));

  catalog = Catalog{};
  EXPECT_EQ(tree.row_count(catalog), 0U);
}

// The row index against the plain definition: every schema, then (expanded) its tables,
// each followed (expanded) by its columns.
TEST(SchemaTreeRows, AgreeWithTheFlatListForRandomExpansions) {
  // Five schemas get 0 to 5 tables each, and each table 0 to 3 columns. The fixed seed 7 makes
  // every run build the same catalog and the same toggles.
  Catalog catalog;
  std::mt19937 random(7);
  for (int schema_index = 0; schema_index < 5; ++schema_index) {
    CatalogSchema schema{"s" + std::to_string(schema_index), {}};
    const int tables = static_cast<int>(random() % 6);
    for (int table_index = 0; table_index < tables; ++table_index) {
      std::vector<CatalogColumn> columns;
      const int column_count = static_cast<int>(random() % 4);
      for (int column_index = 0; column_index < column_count; ++column_index) {
        columns.push_back(column("c" + std::to_string(column_index), "INT"));
      }
      schema.tables.push_back(table("t" + std::to_string(table_index), columns, std::nullopt));
    }
    catalog.schemas.push_back(std::move(schema));
  }

  SchemaTreeState tree;
  for (int round = 0; round < 200; ++round) {
    const CatalogSchema& schema = catalog.schemas[random() % catalog.schemas.size()];
    // A schema with no tables can only have its own expansion toggled.
    if (random() % 3 == 0 || schema.tables.empty()) {
      tree.toggle_schema(schema.name);
    } else {
      tree.toggle_table(schema.name, schema.tables[random() % schema.tables.size()].name);
    }
    Rows expected;
    // The expected list is rebuilt from the tree's own is_*_expanded answers. The test therefore
    // checks the flattening, not how toggles are recorded.
    for (const CatalogSchema& each_schema : catalog.schemas) {
      expected.push_back(each_schema.name);
      if (!tree.is_schema_expanded(each_schema.name)) {
        continue;
      }
      for (const CatalogRelation& relation : each_schema.tables) {
        expected.push_back(each_schema.name + "." + relation.name);
        if (tree.is_table_expanded(each_schema.name, relation.name)) {
          for (const CatalogColumn& each_column : relation.columns) {
            expected.push_back(each_schema.name + "." + relation.name + "." + each_column.name);
          }
        }
      }
    }
    // ASSERT stops at the first round that disagrees, and the message names that round.
    ASSERT_EQ(all_rows(tree, catalog), expected) << "round " << round;
  }
}

// With tracks expanded, the rows are: 0 main, 1 v_recent, 2 tracks, 3 to 5 its columns, 6 albums,
// 7 archive. row_y lands 1 below each row's top.
TEST(SchemaTreeHitTest, AnswersByRowAndDisclosureArea) {
  const Catalog catalog = music_catalog();
  SchemaTreeState tree;
  tree.toggle_table("main", "tracks");
  tree.rect = {10, 100, 278, 100 + 26 + 24 * 10};  // rows start at y 126, 24 high

  const auto row_y = [](int row) { return 126.0 + 24.0 * row + 1.0; };
  struct Case {
    const char* what;
    std::size_t first_row;
    wexo_ui::Point point;
    std::optional<TreeHit> expected;
  };
  // A table's disclosure area ends just before 30.8 from the tree's left edge. Schema rows toggle
  // anywhere along the row. Column rows select their table. The right edge at 278 counts as
  // outside. With first_row 2, the first row on screen is tracks.
  for (const Case& test_case : std::vector<Case>{
           {"the header", 0, {50, 110}, std::nullopt},
           {"a schema row", 0, {200, row_y(0)}, ToggleSchema{"main"}},
           {"a table's disclosure area", 0, {10 + 30.7, row_y(2)},
            ToggleTable{{"main", "tracks"}}},
           {"the disclosure area ends at 30.8", 0, {10 + 30.8, row_y(2)},
            SelectTable{{"main", "tracks"}}},
           {"a view", 0, {100, row_y(1)}, SelectTable{{"main", "v_recent"}}},
           {"a column row answers its table", 0, {15, row_y(4)}, SelectTable{{"main", "tracks"}}},
           {"the last row", 0, {100, row_y(7)}, ToggleSchema{"archive"}},
           {"below the last row", 0, {100, row_y(8)}, std::nullopt},
           {"left of the tree", 0, {9, row_y(1)}, std::nullopt},
           {"the right edge is outside", 0, {278, row_y(1)}, std::nullopt},
           {"scrolled", 2, {100, row_y(0)}, SelectTable{{"main", "tracks"}}},
           {"scrolled past the end", 20, {100, row_y(0)}, std::nullopt},
       }) {
    tree.first_row = test_case.first_row;
    EXPECT_EQ(tree.hit_test(catalog, test_case.point), test_case.expected) << test_case.what;
  }
}

// The rect is 271 high. After the 26 header, 245 is left, which holds ten rows of 24, so the spare
// 5 does not add an eleventh.
TEST(SchemaTreeScroll, ClampsToTheLastFullPage) {
  SchemaTreeState tree;
  tree.rect = {0, 0, 268, 26 + 24 * 10 + 5};
  ASSERT_EQ(tree.visible_rows(), 10U);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::size_t start;
    std::int64_t delta;
    std::size_t rows;
    std::size_t expected;
  };
  // first_row is clamped to between 0 and rows minus visible. 13 rows allow at most 3, and 8 rows
  // allow only 0. The extreme deltas give 40001 - 10 = 39991 and 0.
  for (const Case& test_case : std::vector<Case>{
           {0, 3, 13, 3},
           {2, 3, 13, 3},
           {0, -3, 13, 0},
           {2, -3, 13, 0},
           {0, 3, 8, 0},
           {30, -1, 13, 3},  // beyond the end after the catalog shrank: clamped now
           {0, kMax, 40001, 39991},
           {5, kMin, 40001, 0},
       }) {
    tree.first_row = test_case.start;
    tree.scroll(test_case.delta, test_case.rows);
    EXPECT_EQ(tree.first_row, test_case.expected)
        << test_case.start << " + " << test_case.delta << " of " << test_case.rows;
  }
}

// Going by these expectations, the third column argument marks NOT NULL and the fourth marks a
// key. The label is the name, then "PK" for a key or "·" for NOT NULL, then the type. A key hides
// the NOT NULL mark. An empty type leaves the two separating spaces at the end.
TEST(ColumnStyle, LabelsMarkKeysBeforeNotNull) {
  struct Case {
    CatalogColumn column;
    std::string expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {column("id", "INTEGER", true, true), "id  PK  INTEGER"},
           {column("code", "TEXT", false, true), "code  PK  TEXT"},
           {column("title", "TEXT", true), "title \u00b7  TEXT"},
           {column("note", "varchar(20)"), "note  varchar(20)"},
           {column("blob", ""), "blob  "},
       }) {
    EXPECT_EQ(column_label(test_case.column), test_case.expected);
  }
}

// Blob and Other share text_muted. Temporal's colour is info and success mixed half and half.
TEST(ColumnStyle, EachKindHasItsGlyphAndChipColour) {
  const wexo_ui::Theme theme = wexo_ui::Theme::light();
  const wexo_ui::ThemeColors& colors = theme.colors;
  struct Case {
    ColumnKind kind;
    std::string_view glyph;
    wexo_ui::Color colour;
  };
  for (const Case& test_case : std::vector<Case>{
           {ColumnKind::Integer, "#", colors.info},
           {ColumnKind::Real, "~", colors.success},
           {ColumnKind::Text, "T", colors.warning},
           {ColumnKind::Blob, "B", colors.text_muted},
           {ColumnKind::Boolean, "?", colors.danger},
           {ColumnKind::Temporal, "@", wexo_ui::mix(colors.info, colors.success, 0.5)},
           {ColumnKind::Numeric, "$", colors.accent},
           {ColumnKind::Other, "\u2022", colors.text_muted},
       }) {
    EXPECT_EQ(kind_glyph(test_case.kind), test_case.glyph);
    EXPECT_EQ(kind_chip_colour(test_case.kind, theme), test_case.colour) << test_case.glyph;
  }
}

}  // namespace
}  // namespace db_client
