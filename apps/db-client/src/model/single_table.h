// Which one table a query reads, when it plainly reads one: "SELECT … FROM name [alias]"
// with no join, no second source, no subquery as its source and no set operation. Used to
// name the table that rows copied from its result would be inserted into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db_client {

// The parts of the table's name as written, quotes removed (["public", "albums"] for
// `public."albums"`), or none when the statement is not such a query. Lexical only: it
// never fails, whatever the bytes.
std::optional<std::vector<std::string>> single_table_of(std::string_view sql);

}  // namespace db_client
