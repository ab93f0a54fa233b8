// How a typed prefix matches a name, and how a name is written into SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/connection_profile.h"

namespace db_client {

// Better matches first.
enum class NameMatch : std::uint8_t {
  Prefix = 0,     // the name starts with the typed text ("ti" → "title")
  WordStart = 1,  // the typed text is made of beginnings of the name's words, in order
                  // ("cid" → "customer_id", "id" → "customer_id", "iD" → "invoiceDate")
};

// How `name` matches `typed`, ignoring ASCII case; none when it does not. An empty `typed`
// matches every name as a prefix.
std::optional<NameMatch> match_name(std::string_view typed, std::string_view name);

// True when `name` starts with `typed`, ignoring ASCII case: the NameMatch::Prefix test
// alone, for callers that no longer want word-start matches.
bool starts_with_ignoring_case(std::string_view typed, std::string_view name);

// `name` as it must be written in the engine's SQL: unchanged when it is a plain lower-case
// word (letters, digits, "_", "$", not starting with a digit) that is no keyword, else quoted ("…" for SQLite and PostgreSQL, `…` for MySQL) with
// its own quote characters doubled.
std::string sql_name(std::string_view name, Engine engine);

}  // namespace db_client
