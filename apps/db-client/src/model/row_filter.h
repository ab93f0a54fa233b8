// The Data tab's row filter: a condition of the user's that the server applies to the
// table's rows (`rating > 4 AND name LIKE 'N%'`). It is the user's own condition on their own
// database, so it runs as written; what is refused is only what would let it change the
// statement it is placed into (table_select_sql puts it inside WHERE ( … )).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/cell_value.h"
#include "model/connection_profile.h"

namespace db_client {

// Refuses, with a message naming the fault, a condition holding a ";" outside quoted
// sections and comments (a second statement), parentheses outside them that do not balance
// (a ")" closing the WHERE's own), or a quoted section or block comment left open (it would
// swallow what follows the condition). Anything else passes; the server judges the rest.
std::expected<void, std::string> check_row_filter(std::string_view condition);

// The condition that keeps the rows whose `column` equals `cell`: the quoted column name
// and "= " the cell as a literal of `engine` (sql_literal), or "IS NULL" for NULL.
std::string equality_condition(std::string_view column, const CellValue& cell, Engine engine);

}  // namespace db_client
