/*
 * Builds the SQL text for browsing, paging and counting a table, and tells how many further
 * replies a reply announces. table_source_sql writes the quoted schema.table with its filter;
 * ordered_select_sql adds a deterministic ORDER BY; the public functions choose the selected
 * columns and add paging. Identifiers are quoted with the engine's quote character.
 */
#include "worker/worker_protocol.h"

#include <algorithm>

namespace db_client {
namespace {

// A quote inside the name is doubled: with '"', the name a"b becomes "a""b".
void append_quoted(std::string& sql, char quote, std::string_view name) {
  sql.push_back(quote);
  for (const char character : name) {
    if (character == quote) {
      sql.push_back(quote);
    }
    sql.push_back(character);
  }
  sql.push_back(quote);
}

// SELECT <what> FROM the qualified table, with its filter.
std::string table_source_sql(std::string_view what, char quote, const TableQuery& table) {
  std::string sql = "SELECT ";
  sql += what;
  sql += " FROM ";
  append_quoted(sql, quote, table.schema);
  sql.push_back('.');
  append_quoted(sql, quote, table.table);
  if (!table.filter.empty()) {
    // The newline before ")" stops a trailing -- comment in the filter from swallowing the closing
    // parenthesis.
    sql += " WHERE (" + table.filter + "\n)";
  }
  return sql;
}

// SELECT <what> FROM the table with its filter, ordered by the order's column and the keys.
std::string ordered_select_sql(std::string_view what, char quote, const TableQuery& table) {
  std::string sql = table_source_sql(what, quote, table);
  std::vector<std::string_view> ordered;
  if (table.order) {
    ordered.push_back(table.order->column);
    sql += " ORDER BY ";
    append_quoted(sql, quote, table.order->column);
    if (table.order->descending) {
      sql += " DESC";
    }
  }
  for (const std::string& key : table.key_columns) {
    // Each column is ordered once: order on id descending with keys id, name gives ORDER BY "id"
    // DESC, "name".
    if (std::ranges::find(ordered, key) != ordered.end()) {
      continue;
    }
    sql += ordered.empty() ? " ORDER BY " : ", ";
    append_quoted(sql, quote, key);
    ordered.push_back(key);
  }
  return sql;
}

}  // namespace

// Each set flag means one more reply will follow this one; the handle adds it to its outstanding
// count.
std::uint64_t follow_up_replies(const WorkerReply& reply) {
  if (const auto* opened = std::get_if<ConnectionOpened>(&reply)) {
    return opened->row_counts_follow ? 1 : 0;
  }
  if (const auto* finished = std::get_if<SqlFinished>(&reply)) {
    return finished->catalog_follows ? 1 : 0;
  }
  if (const auto* applied = std::get_if<TableEditsApplied>(&reply)) {
    return applied->catalog_follows ? 1 : 0;
  }
  if (const auto* loaded = std::get_if<CatalogLoaded>(&reply)) {
    return loaded->row_counts_follow ? 1 : 0;
  }
  return 0;
}

std::string table_select_sql(char quote, const TableQuery& table) {
  return ordered_select_sql("*", quote, table);
}

std::string table_page_sql(char quote, const TableQuery& table, std::uint64_t page_size,
                           std::uint64_t page_offset) {
  // With row_id set, rowid is selected after all the columns, so it is the page's last column.
  std::string sql = ordered_select_sql(table.row_id ? "*, rowid" : "*", quote, table);
  sql += " LIMIT " + std::to_string(page_size) + " OFFSET " + std::to_string(page_offset);
  return sql;
}

std::string table_count_sql(char quote, const TableQuery& table) {
  // No ORDER BY, since ordering cannot change a count.
  return table_source_sql("COUNT(*)", quote, table);
}

}  // namespace db_client
