// Display labels derived from identifiers.
#pragma once

#include <string>
#include <string_view>

namespace wexo_actions::context {

// Turns a snake_case, kebab-case, dotted or CamelCase identifier into a sentence-case
// label: words split at '_', '-', '.', spaces and lower-to-upper case changes; the first
// word capitalised, the others lower case; well-known abbreviations (CSV, SQL, ID, JSON,
// URL, UUID, DB, UI, API, HTTP, HTML) upper case. "export_csv" -> "Export CSV",
// "AddConnection" -> "Add connection". Non-ASCII bytes are copied unchanged.
std::string humanize_identifier(std::string_view identifier);

}  // namespace wexo_actions::context
