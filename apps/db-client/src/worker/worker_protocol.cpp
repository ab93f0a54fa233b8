#include "worker/worker_protocol.h"

namespace db_client {
namespace {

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

}  // namespace

std::uint64_t follow_up_replies(const WorkerReply& reply) {
  if (const auto* opened = std::get_if<ConnectionOpened>(&reply)) {
    return opened->row_counts_follow ? 1 : 0;
  }
  if (const auto* finished = std::get_if<SqlFinished>(&reply)) {
    return finished->catalog_follows ? 1 : 0;
  }
  if (const auto* loaded = std::get_if<CatalogLoaded>(&reply)) {
    return loaded->row_counts_follow ? 1 : 0;
  }
  return 0;
}

std::string table_select_sql(char quote, std::string_view schema, std::string_view table,
                             const std::optional<TableOrder>& order) {
  std::string sql = "SELECT * FROM ";
  append_quoted(sql, quote, schema);
  sql.push_back('.');
  append_quoted(sql, quote, table);
  if (order) {
    sql += " ORDER BY ";
    append_quoted(sql, quote, order->column);
    if (order->descending) {
      sql += " DESC";
    }
  }
  return sql;
}

std::string table_page_sql(char quote, std::string_view schema, std::string_view table,
                           const std::optional<TableOrder>& order, std::uint64_t page_size,
                           std::uint64_t page_offset) {
  std::string sql = table_select_sql(quote, schema, table, order);
  sql += " LIMIT " + std::to_string(page_size) + " OFFSET " + std::to_string(page_offset);
  return sql;
}

}  // namespace db_client
