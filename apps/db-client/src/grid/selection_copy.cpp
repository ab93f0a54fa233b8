/*
 * Turns the grid's selected rectangle into clipboard text in several formats. selected_cells
 * collects the column names and, for each row in display order, pointers to that row's cells in
 * the result, clipped to the result's columns and to the row order; each writer then walks that
 * CopyTable. The table points into the QueryResult, so it must not outlive that result. A missing
 * cell is a null pointer, which every writer turns into a NULL value through cell_or_null.
 */
#include "grid/selection_copy.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "model/base64.h"
#include "model/csv_writer.h"
#include "model/sql_literal.h"

namespace db_client {

namespace {

// A single NULL value that cell_or_null returns by reference for absent cells; its static lifetime
// keeps that reference valid.
const CellValue kNull = NullCell{};

const CellValue& cell_or_null(const CellValue* cell) { return cell != nullptr ? *cell : kNull; }

bool is_null(const CellValue& cell) { return std::holds_alternative<NullCell>(cell); }

// The text a cell is copied with: floats with every digit (as a file keeps them), the rest
// as the grid shows them; NULL empty.
std::string copied_text(const CellValue& cell) {
  return is_null(cell) ? std::string() : csv_cell_text(cell);
}

// `text` in double quotes with its quotes doubled when it holds any of `specials`.
std::string quoted_when(std::string_view text, std::string_view specials) {
  // Text without a special character is returned as it is: with a quote among the specials, abc
  // stays abc while a"b becomes "a""b".
  if (text.find_first_of(specials) == std::string_view::npos) {
    return std::string(text);
  }
  std::string out = "\"";
  for (const char character : text) {
    if (character == '"') {
      out.push_back('"');
    }
    out.push_back(character);
  }
  out.push_back('"');
  return out;
}

template <typename Field>
std::string delimited(const CopyTable& table, bool with_header, char separator, Field field) {
  std::string out;
  // Writes one record: the fields joined by the separator and ended by a newline, with text_of
  // turning each value into a field.
  const auto line = [&](auto&& values, auto&& text_of) {
    for (std::size_t index = 0; index < values.size(); ++index) {
      if (index > 0) {
        out.push_back(separator);
      }
      out += text_of(values[index]);
    }
    out.push_back('\n');
  };
  if (with_header) {
    // Column names go through the same field formatter as the cells, wrapped as text values, so
    // names are quoted by the same rules.
    line(table.columns, [&](const std::string& name) { return field(CellValue(name)); });
  }
  for (const auto& row : table.rows) {
    line(row, [&](const CellValue* cell) { return field(cell_or_null(cell)); });
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    switch (character) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
          out += escape;
        } else {
          out.push_back(character);
        }
    }
  }
  out.push_back('"');
}


void append_json_value(std::string& out, const CellValue& cell) {
  if (is_null(cell)) {
    out += "null";
  } else if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
    out += std::to_string(*integer);
  } else if (const auto* real = std::get_if<double>(&cell); real != nullptr && std::isfinite(*real)) {
    out += csv_cell_text(cell);
  } else if (const auto* bytes = std::get_if<BytesCell>(&cell)) {
    // When no bytes are held, the value is written as null rather than as an empty string.
    if (const std::string* kept = bytes->bytes()) {
      append_json_string(out, base64(*kept));
    } else {
      out += "null";
    }
  } else {
    append_json_string(out, cell_text(cell));
  }
}

std::string markdown_field(std::string_view text) {
  std::string out;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    if (character == '|') {
      out += "\\|";
    } else if (character == '\r') {
      out += "<br>";
      // A CR LF pair yields a single <br>, not two.
      if (index + 1 < text.size() && text[index + 1] == '\n') {
        ++index;
      }
    } else if (character == '\n') {
      out += "<br>";
    } else {
      out.push_back(character);
    }
  }
  return out;
}

}  // namespace

std::optional<CopyFormat> copy_format_named(std::string_view name) {
  // Names must match exactly, case included.
  static constexpr std::pair<std::string_view, CopyFormat> kNames[] = {
      {"tsv", CopyFormat::Tsv},   {"tsv_header", CopyFormat::TsvWithHeader},
      {"csv", CopyFormat::Csv},   {"json", CopyFormat::Json},
      {"sql_insert", CopyFormat::SqlInsert}, {"markdown", CopyFormat::Markdown}};
  for (const auto& [known, format] : kNames) {
    if (name == known) {
      return format;
    }
  }
  return std::nullopt;
}

CopyTable selected_cells(const GridState& grid, const QueryResult& result) {
  CopyTable table;
  if (!grid.selection) {
    return table;
  }
  const GridRange range = grid.selection->range();
  // Columns stop at the result's column count, so a selection that reaches past it copies only the
  // columns that exist.
  for (std::size_t column = range.first_column;
       column <= range.last_column && column < result.columns.size(); ++column) {
    table.columns.push_back(result.columns[column]);
  }
  for (std::size_t row = range.first_row; row <= range.last_row && row < grid.row_order.size();
       ++row) {
    const std::size_t result_row = grid.row_order[row];
    // A row order longer than the result can remain until it is rebuilt; positions that name no
    // result row are skipped.
    if (result_row >= result.rows.size()) {
      continue;
    }
    const ResultRow& cells = result.rows[result_row];
    std::vector<const CellValue*>& copied = table.rows.emplace_back();
    copied.reserve(table.columns.size());
    // Each copied row gets exactly table.columns.size() entries, matching the header; json_text
    // and insert_text depend on this when they index by column.
    for (std::size_t column = range.first_column;
         column < range.first_column + table.columns.size(); ++column) {
      copied.push_back(column < cells.size() ? &cells[column] : nullptr);
    }
  }
  return table;
}

std::string tsv_text(const CopyTable& table, bool with_header) {
  return delimited(table, with_header, '\t',
                   [](const CellValue& cell) { return quoted_when(copied_text(cell), "\t\r\n\""); });
}

std::string csv_text(const CopyTable& table) {
  return delimited(table, true, ',', [](const CellValue& cell) {
    if (is_null(cell)) {
      return std::string();
    }
    const std::string text = copied_text(cell);
    return text.empty() ? std::string("\"\"") : quoted_when(text, ",\r\n\"");
  });
}

std::string json_text(const CopyTable& table) {
  std::string out = "[";
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    // A separator is written before every object after the first, so no comma trails the last. An
    // empty table gives "[]\n".
    out += row == 0 ? "\n  {" : ",\n  {";
    for (std::size_t column = 0; column < table.columns.size(); ++column) {
      if (column > 0) {
        out += ", ";
      }
      append_json_string(out, table.columns[column]);
      out += ": ";
      append_json_value(out, cell_or_null(table.rows[row][column]));
    }
    out.push_back('}');
  }
  out += table.rows.empty() ? "]\n" : "\n]\n";
  return out;
}

std::string markdown_text(const CopyTable& table) {
  // With no columns, both the name line and the separator line are just "|".
  std::string out = "|";
  for (const std::string& name : table.columns) {
    out += " " + markdown_field(name) + " |";
  }
  out += "\n|";
  for (std::size_t column = 0; column < table.columns.size(); ++column) {
    out += " --- |";
  }
  out.push_back('\n');
  for (const auto& row : table.rows) {
    out.push_back('|');
    for (const CellValue* cell : row) {
      // Cells use cell_text, the text the grid shows, not copied_text. A null pointer becomes a
      // NULL value first.
      out += " " + markdown_field(cell_text(cell_or_null(cell))) + " |";
    }
    out.push_back('\n');
  }
  return out;
}

std::string insert_text(const CopyTable& table, std::string_view quoted_table, Engine engine) {
  // The column list is built once and repeated in each row's statement.
  std::string prefix = "INSERT INTO " + std::string(quoted_table) + " (";
  for (std::size_t column = 0; column < table.columns.size(); ++column) {
    prefix += (column > 0 ? ", " : "") + quoted_identifier(table.columns[column], engine);
  }
  prefix += ") VALUES (";
  std::string out;
  for (const auto& row : table.rows) {
    out += prefix;
    // The loop runs over the row's own size, which selected_cells makes equal to the column count.
    for (std::size_t column = 0; column < row.size(); ++column) {
      out += (column > 0 ? ", " : "") + sql_literal(cell_or_null(row[column]), engine);
    }
    out += ");\n";
  }
  return out;
}

}  // namespace db_client
