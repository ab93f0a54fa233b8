// Counts as the workspace writes them: digits grouped by thousands ("1,234,567"), and a noun
// that agrees with the count ("1 row", "2 rows").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db_client {

// The decimal digits of `count` with a comma before every group of three from the right.
std::string grouped_count(std::uint64_t count);

// grouped_count(count), a space, then `singular` when count is 1, else `plural`.
std::string counted(std::uint64_t count, std::string_view singular, std::string_view plural);

}  // namespace db_client
