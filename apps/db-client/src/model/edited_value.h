// What a cell editor's text stands for in a column: the value typed for the column's kind,
// checked before it becomes a pending change, and the cells that cannot be edited at all.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/catalog.h"
#include "model/connection_profile.h"

namespace db_client {

// The value `text` gives a cell of `column`: an integer column takes a whole number (kept as
// an Integer), a real or numeric column a decimal number (kept as typed, so no digit is lost),
// a JSON column a JSON document (kept as typed), every other column the text as it is. The
// empty text is the empty string where the column holds text, and a refusal elsewhere: NULL
// is only ever set on purpose.
std::expected<CellValue, std::string> edited_value(std::string_view text,
                                                   const CatalogColumn& column);

// Why the cells of `column` cannot be edited in place, if they cannot: values the database
// computes (generated columns) and binary values (BLOB, bytea, BINARY and VARBINARY types).
std::optional<std::string> read_only_reason(const CatalogColumn& column);

// Whether `column` holds JSON (its declared type says so).
bool is_json_column(const CatalogColumn& column);

// The value a boolean cell toggles to: "true"/"false" text on PostgreSQL, 1/0 elsewhere;
// NULL becomes true.
CellValue toggled_boolean(const CellValue& cell, Engine engine);

}  // namespace db_client
