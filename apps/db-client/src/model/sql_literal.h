// Values and names written into SQL text for an engine: what a copied INSERT statement and a
// filter made from a cell splice into a statement, always quoted, never raw.
#pragma once

#include <string>
#include <string_view>

#include "model/cell_value.h"
#include "model/connection_profile.h"

namespace db_client {

// `name` quoted as an identifier of `engine` (MySQL `name`, the others "name"), its quote
// character doubled inside.
std::string quoted_identifier(std::string_view name, Engine engine);

// `cell` as a literal of `engine`: NULL, integers and finite floats as numbers, binary as a
// hex literal ('\x…'::bytea on PostgreSQL, X'…' elsewhere), everything else (text, and
// non-finite floats) as '...' with quotes doubled (and backslashes doubled for MySQL).
std::string sql_literal(const CellValue& cell, Engine engine);

}  // namespace db_client
