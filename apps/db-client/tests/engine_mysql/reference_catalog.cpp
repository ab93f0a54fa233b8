/*
 * Builds a one-schema Catalog of the connection's current database through plain queries. It lists
 * the relations from information_schema.tables and then, for each one, runs three prepared_rows
 * queries with the table name bound: its columns, its foreign-key columns and its index columns.
 * Each base table is also counted with COUNT(*). A failure in any listing query stops the load and
 * returns that error text, while a failed count only leaves row_count at its default.
 */
#include "reference_catalog.h"

#include <memory>
#include <optional>
#include <vector>

#include "engine_mysql/detail/catalog_loader.h"
#include "engine_mysql/detail/client.h"

namespace db_client::testing {
namespace {

using mysql_detail::TextRow;

// Used as the unique_ptr deleter so the statement is closed on every return path, both failures
// and success.
struct StatementCloser {
  void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};

// Runs `sql` as a prepared statement with `parameter` bound to its one placeholder and
// collects every row as text.
std::expected<std::vector<TextRow>, std::string> prepared_rows(MYSQL* connection,
                                                               const std::string& sql,
                                                               const std::string& parameter) {
  std::unique_ptr<MYSQL_STMT, StatementCloser> statement(mysql_stmt_init(connection));
  if (!statement) {
    return std::unexpected(mysql_error(connection));
  }
  MYSQL_STMT* raw = statement.get();
  // Reads the statement's own error text. It is used only after mysql_stmt_init has succeeded, so
  // raw is never null here.
  auto failure = [&] { return std::unexpected(std::string(mysql_stmt_error(raw))); };
  if (mysql_stmt_prepare(raw, sql.data(), sql.size()) != 0) {
    return failure();
  }
  MYSQL_BIND input{};
  // input.length points at this local, which stays in scope through mysql_stmt_execute, so the
  // bound length is still valid when the parameter is sent.
  unsigned long parameter_length = parameter.size();
  input.buffer_type = MYSQL_TYPE_STRING;
  // MYSQL_BIND::buffer is a non-const pointer. An input buffer is only read, so casting away const
  // from the parameter's data is needed only to fit the type.
  input.buffer = const_cast<char*>(parameter.data());
  input.buffer_length = parameter_length;
  input.length = &parameter_length;
  // This attribute must be set before mysql_stmt_store_result so that the library fills each
  // field's max_length. max_length is then used below to size the output buffers.
  my_bool update_max_length = 1;
  mysql_stmt_attr_set(raw, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
  if (mysql_stmt_bind_param(raw, &input) != 0 || mysql_stmt_execute(raw) != 0 ||
      mysql_stmt_store_result(raw) != 0) {
    return failure();
  }
  std::unique_ptr<MYSQL_RES, mysql_detail::ResultCloser> metadata(mysql_stmt_result_metadata(raw));
  // A statement that produces no result set has no metadata, and that case is returned as a
  // failure.
  if (!metadata) {
    return failure();
  }
  unsigned column_count = mysql_num_fields(metadata.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());
  std::vector<std::vector<char>> buffers(column_count);
  std::vector<unsigned long> lengths(column_count);
  std::vector<my_bool> nulls(column_count);
  std::vector<MYSQL_BIND> outputs(column_count);
  for (unsigned column = 0; column < column_count; ++column) {
    // Each buffer is the longest stored value of its column plus 64 bytes of room. A value that
    // still did not fit would make mysql_stmt_fetch return MYSQL_DATA_TRUNCATED, which the loop
    // below treats as a failure.
    buffers[column].resize(fields[column].max_length + 64);
    outputs[column] = MYSQL_BIND{};
    outputs[column].buffer_type = MYSQL_TYPE_STRING;
    outputs[column].buffer = buffers[column].data();
    outputs[column].buffer_length = buffers[column].size();
    outputs[column].length = &lengths[column];
    outputs[column].is_null = &nulls[column];
  }
  if (mysql_stmt_bind_result(raw, outputs.data()) != 0) {
    return failure();
  }
  std::vector<TextRow> rows;
  for (;;) {
    int status = mysql_stmt_fetch(raw);
    // MYSQL_NO_DATA is the normal end of the rows; a query that matches nothing returns an empty
    // vector.
    if (status == MYSQL_NO_DATA) {
      return rows;
    }
    if (status != 0) {
      return failure();
    }
    TextRow& row = rows.emplace_back();
    for (unsigned column = 0; column < column_count; ++column) {
      if (nulls[column]) {
        row.emplace_back(std::nullopt);
      } else {
        // The actual length from lengths is used, not a terminator, so embedded NUL bytes survive
        // in the text.
        row.emplace_back(std::in_place, buffers[column].data(), lengths[column]);
      }
    }
  }
}

// A NULL cell becomes the empty string.
std::string text_or_empty(const std::optional<std::string>& cell) {
  return cell.value_or("");
}

}  // namespace

std::expected<Catalog, std::string> load_reference_catalog(MYSQL* connection) {
  // DATABASE() yields NULL when no database is selected.
  auto database = mysql_detail::query_rows(connection, "SELECT DATABASE()");
  if (!database) {
    return std::unexpected(database.error());
  }
  // Without a current database the schema is named "mysql". Every later query filters on
  // table_schema = DATABASE(), which then matches nothing, so the result is an empty schema named
  // "mysql".
  std::string schema_name = "mysql";
  if (!database->empty() && database->front().front()) {
    schema_name = *database->front().front();
  }
  auto relation_rows = mysql_detail::query_rows(
      connection,
      "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = "
      "DATABASE() ORDER BY table_name");
  if (!relation_rows) {
    return std::unexpected(relation_rows.error());
  }
  CatalogSchema schema{schema_name, {}};
  for (const TextRow& relation_row : *relation_rows) {
    CatalogRelation relation;
    relation.name = text_or_empty(relation_row[0]);
    // A NULL table_type compares unequal to "VIEW", so such a relation is treated as a table.
    relation.is_view = relation_row[1] == "VIEW";

    auto columns = prepared_rows(
        connection,
        "SELECT column_name, column_type, is_nullable, column_key, column_default FROM "
        "information_schema.columns WHERE table_schema = DATABASE() AND table_name = ? ORDER "
        "BY ordinal_position",
        relation.name);
    if (!columns) {
      return std::unexpected(columns.error());
    }
    for (const TextRow& row : *columns) {
      CatalogColumn column;
      column.name = text_or_empty(row[0]);
      column.type_name = text_or_empty(row[1]);
      column.not_null = row[2] == "NO";
      column.primary_key = row[3] == "PRI";
      // The default stays optional, which keeps a NULL default apart from an empty-string default.
      column.default_value = row[4];
      column.kind = column_kind(column.type_name);
      relation.columns.push_back(std::move(column));
    }

    // Only key_column_usage rows that name a referenced table are read, so primary and unique keys
    // are excluded. Each row is a single column, so a composite foreign key becomes one entry per
    // column.
    auto foreign_keys = prepared_rows(
        connection,
        "SELECT column_name, referenced_table_name, referenced_column_name FROM "
        "information_schema.key_column_usage WHERE table_schema = DATABASE() AND table_name = "
        "? AND referenced_table_name IS NOT NULL",
        relation.name);
    if (!foreign_keys) {
      return std::unexpected(foreign_keys.error());
    }
    for (const TextRow& row : *foreign_keys) {
      relation.foreign_keys.push_back(
          {text_or_empty(row[0]), text_or_empty(row[1]), text_or_empty(row[2])});
    }

    // Ordering by index_name and seq_in_index hands add_index_column each index's columns together
    // and in key order. A non_unique of "0" marks a unique index.
    auto indexes = prepared_rows(
        connection,
        "SELECT index_name, non_unique, column_name FROM information_schema.statistics WHERE "
        "table_schema = DATABASE() AND table_name = ? ORDER BY index_name, seq_in_index",
        relation.name);
    if (!indexes) {
      return std::unexpected(indexes.error());
    }
    for (const TextRow& row : *indexes) {
      add_index_column(relation.indexes, text_or_empty(row[0]), text_or_empty(row[2]),
                       row[1] == "0");
    }

    // Views are never counted; their row_count keeps its default.
    if (!relation.is_view) {
      auto count = mysql_detail::query_rows(
          connection, "SELECT COUNT(*) FROM " + mysql_detail::quote_identifier(relation.name));
      // A failed or empty count is ignored rather than returned, so one unreadable table does not
      // fail the whole catalog.
      if (count && !count->empty() && count->front().front()) {
        relation.row_count = std::stoull(*count->front().front());
      }
    }
    schema.tables.push_back(std::move(relation));
  }
  Catalog catalog;
  catalog.schemas.push_back(std::move(schema));
  return catalog;
}

}  // namespace db_client::testing
