// A query plan as the engines describe it, read into one tree: PostgreSQL's and MariaDB's
// JSON plans (estimated, or analysed with what actually happened) and SQLite's query plan rows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db_client {

struct PlanNode {
  std::string operation;  // "Hash Join", "Seq Scan", MariaDB's access type, SQLite's "SCAN t"
  std::string relation;   // the table (or CTE) read, with its alias when it differs
  std::string index;      // the index used
  std::string detail;     // a short line: join type, sort key, condition, subplan name
  std::optional<double> estimated_rows;  // per loop
  std::optional<double> cost;            // the engine's total cost, this node and below
  std::optional<double> actual_rows;     // per loop, when analysed
  std::optional<double> loops;           // when analysed
  std::optional<double> actual_ms;       // this node and below, all loops, when analysed
  std::vector<PlanNode> children;
};

// `EXPLAIN (FORMAT JSON)` output, with or without ANALYZE.
std::expected<PlanNode, std::string> parse_pg_plan(std::string_view json);

// `EXPLAIN FORMAT=JSON` or `ANALYZE FORMAT=JSON` output of MariaDB (and MySQL's JSON plan,
// which shares its shape): a node per table read, nested loop, sort, temporary table,
// subquery, union and materialisation.
std::expected<PlanNode, std::string> parse_mariadb_plan(std::string_view json);

// One row of SQLite's `EXPLAIN QUERY PLAN`.
struct SqlitePlanRow {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  std::string detail;
};

// The rows as a tree under a root named "Query plan"; a row whose parent is unknown hangs
// from the root.
PlanNode sqlite_plan(const std::vector<SqlitePlanRow>& rows);

}  // namespace db_client
