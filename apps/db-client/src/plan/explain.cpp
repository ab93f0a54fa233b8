/*
 * Builds the EXPLAIN statement each engine needs, for a plan or an analysis, and reads the
 * engine's answer back. PostgreSQL and MySQL send one JSON text cell, which goes to their plan
 * parsers. SQLite sends rows of id, parent and detail, which become a tree or indented text. The
 * same engine has to be passed both when building the statement and when reading its result.
 */
#include "plan/explain.h"

#include <map>
#include <utility>
#include <vector>

namespace db_client {

std::expected<std::string, std::string> explain_statement(Engine engine, ExplainMode mode,
                                                          std::string_view sql) {
  std::string_view prefix;
  switch (engine) {
    case Engine::Postgres:
      prefix = mode == ExplainMode::Plan ? "EXPLAIN (FORMAT JSON) "
                                         : "EXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) ";
      break;
    case Engine::Mysql:
      prefix = mode == ExplainMode::Plan ? "EXPLAIN FORMAT=JSON " : "ANALYZE FORMAT=JSON ";
      break;
    case Engine::Sqlite:
      // SQLite has no prefix that runs the statement, so Analyze becomes an error message instead
      // of a statement.
      if (mode == ExplainMode::Analyze) {
        return std::unexpected(std::string(
            "SQLite does not report what a statement did: Explain shows the plan it would use"));
      }
      prefix = "EXPLAIN QUERY PLAN ";
      break;
  }
  // The user's SQL is appended unchanged after the prefix's trailing space.
  return std::string(prefix) + std::string(sql);
}

namespace {

std::expected<std::string, std::string> first_text_cell(const QueryResult& result) {
  // No rows, or a first row without cells, means there is no plan to read.
  if (result.rows.empty() || result.rows.front().empty()) {
    return std::unexpected(std::string("the server sent no plan"));
  }
  const auto* text = std::get_if<std::string>(&result.rows.front().front());
  if (text == nullptr) {
    return std::unexpected(std::string("the server's plan is not text"));
  }
  return *text;
}

std::vector<SqlitePlanRow> sqlite_rows(const QueryResult& result) {
  std::vector<SqlitePlanRow> rows;
  for (const ResultRow& row : result.rows) {
    // A row needs at least four cells, with integers in the first two; the detail text comes from
    // the fourth, and any other row is skipped.
    if (row.size() < 4) {
      continue;
    }
    const auto* id = std::get_if<std::int64_t>(&row[0]);
    const auto* parent = std::get_if<std::int64_t>(&row[1]);
    if (id == nullptr || parent == nullptr) {
      continue;
    }
    rows.push_back({*id, *parent, cell_text(row[3])});
  }
  return rows;
}

}  // namespace

std::expected<PlanNode, std::string> plan_from_result(Engine engine, const QueryResult& result) {
  switch (engine) {
    case Engine::Postgres:
    case Engine::Mysql: {
      const auto text = first_text_cell(result);
      if (!text) {
        return std::unexpected(text.error());
      }
      return engine == Engine::Postgres ? parse_pg_plan(*text) : parse_mariadb_plan(*text);
    }
    case Engine::Sqlite: {
      const std::vector<SqlitePlanRow> rows = sqlite_rows(result);
      if (rows.empty()) {
        return std::unexpected(std::string("the server sent no plan"));
      }
      return sqlite_plan(rows);
    }
  }
  // Reached only when engine holds a value outside the three handled above.
  return std::unexpected(std::string("unknown engine"));
}

std::string raw_plan_text(Engine engine, const QueryResult& result) {
  if (engine != Engine::Sqlite) {
    // Any error from first_text_cell yields an empty string here.
    return first_text_cell(result).value_or(std::string());
  }
  // Each row indented two spaces deeper than its parent, as the sqlite3 shell shows them.
  std::map<std::int64_t, std::size_t> depth_of;
  std::string text;
  for (const SqlitePlanRow& row : sqlite_rows(result)) {
    // A row whose parent was seen earlier sits one level below it; an unseen parent such as 0 puts
    // it at depth 0. Rows (2,0,"A") and (5,2,"B") give "A\n  B\n".
    const auto parent = depth_of.find(row.parent);
    const std::size_t depth = parent == depth_of.end() ? 0 : parent->second + 1;
    depth_of[row.id] = depth;
    text += std::string(2 * depth, ' ') + row.detail + '\n';
  }
  return text;
}

}  // namespace db_client
