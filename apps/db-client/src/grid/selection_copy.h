// The grid's selection as text for the clipboard: tab-separated (what spreadsheets paste),
// CSV, JSON, SQL INSERT statements and a Markdown table. Plain text in, plain text out; the
// workspace puts the answer on the system clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_state.h"
#include "model/connection_profile.h"
#include "model/query_result.h"
#include "model/sql_literal.h"

namespace db_client {

// What a copy writes: tab-separated (with the column names first or not), CSV, JSON, SQL
// INSERT statements, a Markdown table.
enum class CopyFormat : std::uint8_t { Tsv, TsvWithHeader, Csv, Json, SqlInsert, Markdown };

// The format named "tsv", "tsv_header", "csv", "json", "sql_insert" or "markdown"; none for
// any other name.
std::optional<CopyFormat> copy_format_named(std::string_view name);

// A rectangle of cells: the selected column names and, per selected row in display order,
// its cells (nullptr for a cell the row lacks, which is written as NULL).
struct CopyTable {
  std::vector<std::string> columns;
  std::vector<std::vector<const CellValue*>> rows;
};

// The cells `grid`'s selection covers in `result`, rows in display order; empty when
// nothing is selected.
CopyTable selected_cells(const GridState& grid, const QueryResult& result);

// Tab-separated lines ended by "\n"; NULL is empty; a field holding a tab, a line break or a
// double quote is enclosed in double quotes with its quotes doubled. `with_header` puts the
// column names first.
std::string tsv_text(const CopyTable& table, bool with_header);
// CSV with a header line, "\n" line ends; NULL is an empty unquoted field, the empty text
// "" (so the two stay distinct); fields holding a comma, quote or line break are quoted.
std::string csv_text(const CopyTable& table);
// An array of objects keyed by column name: integers and finite floats as numbers, NULL as
// null, binary as a base64 string (null when its bytes were not kept), everything else as a
// string. Pretty-printed one object per line.
std::string json_text(const CopyTable& table);
// A pipe table: header, separator, one line per row; "|" escaped, line breaks as "<br>",
// NULL as "NULL".
std::string markdown_text(const CopyTable& table);
// "INSERT INTO <table> (<columns>) VALUES (...);" one statement per row. `table` is the
// already quoted, qualified name; columns are quoted for `engine` (MySQL `name`, the others
// "name"); text as '...' with quotes doubled (and backslashes doubled for MySQL), binary as
// a hex literal of the engine, non-finite floats as quoted text.
std::string insert_text(const CopyTable& table, std::string_view quoted_table, Engine engine);

}  // namespace db_client
