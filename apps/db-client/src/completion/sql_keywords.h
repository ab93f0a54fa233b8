// The SQL keywords completion offers, and the words that end a table reference's alias.
#pragma once

#include <span>
#include <string_view>

namespace db_client {

// Upper case, in the order they are offered.
std::span<const std::string_view> sql_keywords();

// True when `word` (any case) is one of sql_keywords(): such a word is never an alias, and a
// name spelled like one is quoted when inserted.
bool is_sql_keyword(std::string_view word);

}  // namespace db_client
