/*
 * Turns a table's pending changes into parameterized statements and renders them for review.
 * edit_statements resolves the identity's key columns to cell indexes once. It then emits every
 * delete, then every update, in the order changed_rows() yields them, and finally one INSERT per
 * new row. Each statement is assembled by a StatementWriter that appends SQL text and quoted names
 * and numbers the bound parameters as it goes. UPDATE and DELETE share where_key for the key
 * match, and UPDATE adds a NULL-safe comparison for each changed non-key column through same_as.
 */
#include "model/edit_statements.h"

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "model/csv_writer.h"
#include "model/sql_literal.h"

namespace db_client {
namespace {

// PostgreSQL types without an equality operator: their original values are compared as the
// server's text of them. json compares as jsonb, which has one and ignores spacing.
constexpr std::array<std::string_view, 8> kPgTypesWithoutEquality = {
    "xml", "point", "line", "lseg", "box", "path", "polygon", "circle"};

// Writes one statement, numbering its placeholders.
class StatementWriter {
 public:
  // The writer keeps a reference to `target`, so the target must outlive it; each statement here
  // is built and finished inside one call.
  StatementWriter(const EditTarget& target, EditKind kind, std::string row_label)
      : target_(target) {
    statement_.kind = kind;
    statement_.row_label = std::move(row_label);
  }

  void text(std::string_view sql) { statement_.sql += sql; }
  void name(std::string_view column) {
    statement_.sql += quoted_identifier(column, target_.engine);
  }
  void table() {
    name(target_.schema);
    text(".");
    name(target_.table);
  }
  // A placeholder bound to `value`.
  std::string placeholder(CellValue value) {
    statement_.parameters.push_back(std::move(value));
    // PostgreSQL numbers from the parameter count after the push, so the first placeholder is $1
    // and the third $3; the other engines bind `?` by position. Either way parameters must be
    // pushed in the order their placeholders appear in the text.
    return target_.engine == Engine::Postgres ? "$" + std::to_string(statement_.parameters.size())
                                              : std::string("?");
  }
  // `column` equals `value`, NULL equal to NULL.
  void same_as(std::size_t column, CellValue value) {
    const std::string& column_name = target_.columns[column];
    // column_types may be shorter than columns; a column with no type reads as "" and takes the
    // plain comparison below.
    const std::string_view type =
        column < target_.column_types.size() ? target_.column_types[column] : std::string_view();
    // Each engine gets its own NULL-safe equality, because a plain `=` is never true against NULL
    // and an original NULL would then match no row.
    switch (target_.engine) {
      case Engine::Postgres:
        if (type == "json") {
          text("CAST(");
          name(column_name);
          text(" AS jsonb) IS NOT DISTINCT FROM CAST(" + placeholder(std::move(value)) +
               " AS jsonb)");
        } else if (std::ranges::find(kPgTypesWithoutEquality, type) !=
                   kPgTypesWithoutEquality.end()) {
          text("CAST(");
          name(column_name);
          text(" AS text) IS NOT DISTINCT FROM " + placeholder(std::move(value)));
        } else {
          name(column_name);
          text(" IS NOT DISTINCT FROM " + placeholder(std::move(value)));
        }
        return;
      case Engine::Mysql:
        name(column_name);
        text(" <=> " + placeholder(std::move(value)));
        return;
      case Engine::Sqlite:
        name(column_name);
        text(" IS " + placeholder(std::move(value)));
        return;
    }
  }
  EditStatement finish() { return std::move(statement_); }

 private:
  const EditTarget& target_;
  EditStatement statement_;
};

// Row numbers count from zero, labels from one: row_number 11 is labelled "row 12".
std::string row_label(std::uint64_t row_number) {
  return "row " + std::to_string(row_number + 1);
}

// The cell indexes of the identity's columns, in key order.
std::expected<std::vector<std::size_t>, std::string> key_indexes(const EditTarget& target) {
  std::vector<std::size_t> indexes;
  for (const std::string& key : target.identity.columns) {
    // With duplicate column names the first match wins.
    const auto found = std::ranges::find(target.columns, key);
    if (found == target.columns.end()) {
      return std::unexpected("the key column " + key + " is not among the rows' columns");
    }
    indexes.push_back(static_cast<std::size_t>(found - target.columns.begin()));
  }
  // An identity with no columns would leave nothing to find the row by, so it is refused.
  if (indexes.empty()) {
    return std::unexpected(std::string(kNoRowKeyNote));
  }
  return indexes;
}

// WHERE the key columns hold the row's values as read (plain equality: keys hold no NULL,
// and an index serves it).
std::expected<void, std::string> where_key(StatementWriter& writer,
                                           const std::vector<std::size_t>& keys,
                                           const EditTarget& target, const ChangedRow& row,
                                           std::uint64_t row_number) {
  writer.text(" WHERE ");
  for (std::size_t position = 0; position < keys.size(); ++position) {
    const CellValue& value = row.original[keys[position]];
    const auto* bytes = std::get_if<BytesCell>(&value);
    // A key that is NULL, or binary without kept bytes, cannot be compared by value, so the whole
    // list is refused rather than risk matching the wrong row.
    if (std::holds_alternative<NullCell>(value) ||
        (bytes != nullptr && bytes->bytes() == nullptr)) {
      return std::unexpected(row_label(row_number) + ": its key " + target.columns[keys[position]] +
                             " was not read whole");
    }
    // Example with keys id and region: " WHERE id = $1 AND region = $2" (names quoted by the
    // engine's rules).
    writer.text(position == 0 ? "" : " AND ");
    writer.name(target.columns[keys[position]]);
    writer.text(" = " + writer.placeholder(value));
  }
  return {};
}

std::expected<EditStatement, std::string> delete_statement(const EditTarget& target,
                                                           const std::vector<std::size_t>& keys,
                                                           std::uint64_t row_number,
                                                           const ChangedRow& row) {
  StatementWriter writer(target, EditKind::Delete, row_label(row_number));
  writer.text("DELETE FROM ");
  writer.table();
  if (auto keyed = where_key(writer, keys, target, row, row_number); !keyed) {
    return std::unexpected(std::move(keyed.error()));
  }
  return writer.finish();
}

std::expected<EditStatement, std::string> update_statement(const EditTarget& target,
                                                           const std::vector<std::size_t>& keys,
                                                           std::uint64_t row_number,
                                                           const ChangedRow& row) {
  StatementWriter writer(target, EditKind::Update, row_label(row_number));
  writer.text("UPDATE ");
  writer.table();
  writer.text(" SET ");
  bool first = true;
  // SET comes first, so its parameters take the lowest numbers. Example: key column 0 and changed
  // columns 2 and 5 give SET c2 = $1, c5 = $2 WHERE c0 = $3 AND c2 matches $4 AND c5 matches $5.
  for (const auto& [column, value] : row.cells) {
    writer.text(first ? "" : ", ");
    first = false;
    writer.name(target.columns[column]);
    writer.text(" = " + writer.placeholder(value));
  }
  if (auto keyed = where_key(writer, keys, target, row, row_number); !keyed) {
    return std::unexpected(std::move(keyed.error()));
  }
  for (const auto& [column, value] : row.cells) {
    // A changed key column is already matched by its original value in the WHERE, so it is not
    // compared twice.
    if (std::ranges::find(keys, column) == keys.end()) {
      writer.text(" AND ");
      // Compares against the value as read, not the new one, so the update finds nothing if
      // another session changed that cell.
      writer.same_as(column, row.original[column]);
    }
  }
  return writer.finish();
}

EditStatement insert_statement(const EditTarget& target, const std::vector<NewCell>& cells,
                               std::size_t new_row) {
  StatementWriter writer(target, EditKind::Insert, "new row " + std::to_string(new_row + 1));
  writer.text("INSERT INTO ");
  writer.table();
  std::vector<std::size_t> given;
  // Only cells holding a CellValue are named; any other alternative, such as DefaultValue, is left
  // out so the server fills it. Columns beyond either list's length are ignored.
  for (std::size_t column = 0; column < cells.size() && column < target.columns.size(); ++column) {
    if (std::holds_alternative<CellValue>(cells[column])) {
      given.push_back(column);
    }
  }
  if (given.empty()) {
    // A row with every cell left to the default still needs valid INSERT syntax, which differs on
    // MySQL.
    writer.text(target.engine == Engine::Mysql ? " () VALUES ()" : " DEFAULT VALUES");
    return writer.finish();
  }
  writer.text(" (");
  for (std::size_t position = 0; position < given.size(); ++position) {
    writer.text(position == 0 ? "" : ", ");
    writer.name(target.columns[given[position]]);
  }
  writer.text(") VALUES (");
  for (std::size_t position = 0; position < given.size(); ++position) {
    writer.text(position == 0 ? "" : ", ");
    writer.text(writer.placeholder(std::get<CellValue>(cells[given[position]])));
  }
  writer.text(")");
  return writer.finish();
}

}  // namespace

std::expected<std::vector<EditStatement>, std::string> edit_statements(
    const EditTarget& target, const PendingChanges& changes) {
  std::vector<EditStatement> statements;
  // An empty change set needs no key lookup, so a table without an identity yields an empty list.
  if (changes.empty()) {
    return statements;
  }
  std::vector<std::size_t> keys;
  // Keys are needed only for deletes and updates, so inserts alone work on a table with no row
  // identity.
  if (!changes.changed_rows().empty()) {
    auto found = key_indexes(target);
    if (!found) {
      return std::unexpected(std::move(found.error()));
    }
    keys = std::move(*found);
  }
  // Two passes over the same rows put every DELETE before any UPDATE.
  for (const bool deletes : {true, false}) {
    for (const auto& [row_number, row] : changes.changed_rows()) {
      if (row.deleted != deletes) {
        continue;
      }
      auto statement = deletes ? delete_statement(target, keys, row_number, row)
                               : update_statement(target, keys, row_number, row);
      // The first row that cannot be addressed fails the whole call; no partial list is returned.
      if (!statement) {
        return std::unexpected(std::move(statement.error()));
      }
      statements.push_back(std::move(*statement));
    }
  }
  for (std::size_t new_row = 0; new_row < changes.new_rows().size(); ++new_row) {
    statements.push_back(insert_statement(target, changes.new_rows()[new_row], new_row));
  }
  return statements;
}

std::string review_text(const std::vector<EditStatement>& statements, Engine engine) {
  std::string text;
  for (const EditStatement& statement : statements) {
    text += statement.sql + ";\n";
    if (statement.parameters.empty()) {
      continue;
    }
    text += "-- ";
    for (std::size_t index = 0; index < statement.parameters.size(); ++index) {
      text += index == 0 ? "" : ", ";
      // Numbering restarts for each statement, matching that statement's own placeholders.
      text += engine == Engine::Postgres ? "$" + std::to_string(index + 1) + " = "
                                         : std::to_string(index + 1) + ": ";
      text += sql_literal(statement.parameters[index], engine);
    }
    text += "\n";
  }
  return text;
}

// `index` must be a valid position in `statements`; it is not checked.
EditFailure statement_failure(const std::vector<EditStatement>& statements, std::size_t index,
                              std::string_view why) {
  return EditFailure{index, statements[index].row_label + ": " + std::string(why)};
}

std::optional<std::string> parameter_text(const CellValue& value) {
  if (std::holds_alternative<NullCell>(value)) {
    return std::nullopt;
  }
  // A binary value whose bytes were not kept becomes empty text, not NULL.
  if (const auto* bytes = std::get_if<BytesCell>(&value)) {
    return bytes->bytes() != nullptr ? *bytes->bytes() : std::string();
  }
  return csv_cell_text(value);
}

}  // namespace db_client
