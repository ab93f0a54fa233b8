/*
 * Checks the grid's copy formats (TSV, CSV, JSON, Markdown and SQL INSERT) against one value of
 * each cell kind, then against tables with several columns, headers, missing cells and
 * engine-specific identifier quoting. It also checks that selected_cells gathers a selection from
 * a sorted grid in display order. Each format is built from a CopyTable of column names and rows
 * of cell pointers, so tables can be built by hand without a grid.
 */
#include "grid/selection_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "grid_fixtures.h"

namespace db_client {
namespace {

using testing::result_of;

// One row of every kind of value a cell holds, as the copy formats must keep them apart.
struct Value {
  // Label given to SCOPED_TRACE so a failing expectation names the value kind.
  const char* what;
  CellValue cell;
  // Expected text of the bare cell; the test adds the header, row wrapping and newline around it.
  // TSV quotes a value holding a tab or newline, but CSV quotes only the newline one, and CSV
  // writes an empty string as "" so it differs from null.
  const char* tsv;
  const char* csv;
  const char* json;
  const char* markdown;
  // Postgres literals: single quotes doubled, kept bytes as hex with a bytea cast, NaN quoted.
  const char* sql;  // PostgreSQL
};

// A function-local static built once, so its cells outlive the pointers that one_cell stores in
// each table.
const std::vector<Value>& values() {
  static const std::vector<Value> kValues = {
      {"null", NullCell{}, "", "", "null", "NULL", "NULL"},
      {"empty", std::string(), "", "\"\"", "\"\"", "", "''"},
      {"tab", std::string("a\tb"), "\"a\tb\"", "a\tb", "\"a\\tb\"", "a\tb", "'a\tb'"},
      {"newline", std::string("a\nb"), "\"a\nb\"", "\"a\nb\"", "\"a\\nb\"", "a<br>b", "'a\nb'"},
      {"quote", std::string("say \"hi\", 'x'"), "\"say \"\"hi\"\", 'x'\"",
       "\"say \"\"hi\"\", 'x'\"", "\"say \\\"hi\\\", 'x'\"", "say \"hi\", 'x'", "'say \"hi\", ''x'''"},
      {"unicode", std::string("Zoë · 東京 🎵"), "Zoë · 東京 🎵", "Zoë · 東京 🎵", "\"Zoë · 東京 🎵\"",
       "Zoë · 東京 🎵", "'Zoë · 東京 🎵'"},
      {"pipe and backslash", std::string("a|b\\c"), "a|b\\c", "a|b\\c", "\"a|b\\\\c\"", "a\\|b\\c",
       "'a|b\\c'"},
      {"binary", kept_bytes(std::string("\x00\xFFhi", 4)), "\u00ab4 bytes\u00bb",
       "\u00ab4 bytes\u00bb", "\"AP9oaQ==\"", "\u00ab4 bytes\u00bb", "'\\x00FF6869'::bytea"},
      {"binary not kept", BytesCell{3}, "\u00ab3 bytes\u00bb", "\u00ab3 bytes\u00bb", "null",
       "\u00ab3 bytes\u00bb", "'\u00ab3 bytes\u00bb'"},
      {"big integer", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808",
       "-9223372036854775808", "-9223372036854775808", "-9223372036854775808",
       "-9223372036854775808"},
      {"float with every digit", 0.1 + 0.2, "0.30000000000000004", "0.30000000000000004",
       "0.30000000000000004", "0.3", "0.30000000000000004"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN", "\"NaN\"", "NaN",
       "'NaN'"},
      {"decimal text", std::string("12345678901234567890.5"), "12345678901234567890.5",
       "12345678901234567890.5", "\"12345678901234567890.5\"", "12345678901234567890.5",
       "'12345678901234567890.5'"},
  };
  return kValues;
}

// The table stores the cell's address, so the cell must outlive the returned table.
CopyTable one_cell(const CellValue& cell) { return CopyTable{{"v"}, {{&cell}}}; }

TEST(SelectionCopy, EveryFormatKeepsEveryKindOfValue) {
  for (const Value& value : values()) {
    SCOPED_TRACE(value.what);
    const CopyTable table = one_cell(value.cell);
    // TSV is asked for without a header row (false), so only the value line appears; the CSV
    // output here starts with the header "v".
    EXPECT_EQ(tsv_text(table, false), std::string(value.tsv) + "\n");
    EXPECT_EQ(csv_text(table), "v\n" + std::string(value.csv) + "\n");
    EXPECT_EQ(json_text(table), "[\n  {\"v\": " + std::string(value.json) + "}\n]\n");
    EXPECT_EQ(markdown_text(table), "| v |\n| --- |\n| " + std::string(value.markdown) + " |\n");
    EXPECT_EQ(insert_text(table, "\"t\"", Engine::Postgres),
              "INSERT INTO \"t\" (\"v\") VALUES (" + std::string(value.sql) + ");\n");
  }
}

TEST(SelectionCopy, RectanglesHeadersAndEngineQuoting) {
  const CellValue one = std::int64_t{1};
  const CellValue name = std::string("it's a\\b");
  // The second row's last cell is nullptr, which comes out as an empty TSV field, JSON null and
  // SQL NULL; the header holds a double quote and a backtick to exercise both quoting styles.
  const CopyTable table{{"id", "na\"me`"}, {{&one, &name}, {&one, nullptr}}};
  // Only the header with a quote is wrapped, with its quote doubled; the single quote and
  // backslash in the data pass through.
  EXPECT_EQ(tsv_text(table, true), "id\t\"na\"\"me`\"\n1\tit's a\\b\n1\t\n");
  EXPECT_EQ(json_text(table),
            "[\n  {\"id\": 1, \"na\\\"me`\": \"it's a\\\\b\"},\n  {\"id\": 1, \"na\\\"me`\": null}\n]\n");
  // MySQL quotes identifiers with backticks and doubles an inner one; its string literals double
  // both single quotes and backslashes. The table name is passed already quoted and is copied as
  // given.
  EXPECT_EQ(insert_text(table, "`s`.`t`", Engine::Mysql),
            "INSERT INTO `s`.`t` (`id`, `na\"me```) VALUES (1, 'it''s a\\\\b');\n"
            "INSERT INTO `s`.`t` (`id`, `na\"me```) VALUES (1, NULL);\n");
  EXPECT_EQ(quoted_identifier("a\"b", Engine::Sqlite), "\"a\"\"b\"");
  // No rows gives an empty array on one line.
  EXPECT_EQ(json_text(CopyTable{{"v"}, {}}), "[]\n");
}

TEST(SelectionCopy, TheSelectedCellsInDisplayOrder) {
  const QueryResult result = testing::numbered_result(4, 3);
  GridState grid;
  grid.measure_columns(result, wexo_ui::FixedTextRenderer());
  EXPECT_TRUE(selected_cells(grid, result).rows.empty());
  grid.toggle_sort(0, result);
  grid.toggle_sort(0, result);  // descending: rows 3, 2, 1, 0
  // Selecting {2,2} and then {1,1} with true gives a two-by-two block. Display order is kept, so
  // under the descending sort the copy lists data row 2 (201, 202) before data row 1 (101, 102).
  grid.select_cell({2, 2}, false);
  grid.select_cell({1, 1}, true);
  const CopyTable table = selected_cells(grid, result);
  EXPECT_EQ(table.columns, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(tsv_text(table, false), "201\t202\n101\t102\n");
}

}  // namespace
}  // namespace db_client
