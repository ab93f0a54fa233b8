// Asking an engine for its plan of a statement, and reading the plan out of the result the
// engine answers with.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "model/connection_profile.h"
#include "model/query_result.h"
#include "plan/plan_tree.h"

namespace db_client {

// Plan: the engine plans the statement and does not run it. Analyze: the engine runs the
// statement and reports what happened, so it changes what the statement changes.
enum class ExplainMode : std::uint8_t { Plan, Analyze };

// The statement that asks `engine` for its plan of `sql`: the user's text unchanged behind
// PostgreSQL's `EXPLAIN (FORMAT JSON)` or `EXPLAIN (ANALYZE, BUFFERS, FORMAT JSON)`,
// MariaDB's `EXPLAIN FORMAT=JSON` or `ANALYZE FORMAT=JSON`, SQLite's `EXPLAIN QUERY PLAN`.
// SQLite cannot analyse a statement: the failure says so.
std::expected<std::string, std::string> explain_statement(Engine engine, ExplainMode mode,
                                                          std::string_view sql);

// The plan in `result`, the answer to explain_statement: the JSON text in the first cell
// (PostgreSQL, MariaDB) or SQLite's rows of id, parent, unused and detail.
std::expected<PlanNode, std::string> plan_from_result(Engine engine, const QueryResult& result);

// The plan as the engine wrote it, for reading and copying: the JSON cell, or SQLite's rows
// as an indented outline.
std::string raw_plan_text(Engine engine, const QueryResult& result);

}  // namespace db_client
