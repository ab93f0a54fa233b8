// Lexical check of an SQL text before it is run: does running it need the user's explicit
// confirmation? Engine-independent; never fails, whatever the bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace db_client {

// True unless the text, with string literals, quoted identifiers and comments masked out,
// holds exactly one statement none of whose words is a data- or schema-changing keyword
// (ALTER, CREATE, DELETE, DROP, INSERT, INTO, REPLACE, TRUNCATE, UPDATE, MERGE, GRANT,
// REVOKE) and which, when it starts with WITH, is a query in every part: each common table
// expression's body and the statement after them begin with SELECT, VALUES or TABLE (a
// body may also begin with a nested WITH). Words are maximal runs of ASCII letters,
// case-insensitive.
bool requires_confirmation(std::string_view sql);

// The number of statements in the text: the pieces between semicolons (outside quoted
// sections and comments) that hold more than white space and comments.
std::size_t statement_count(std::string_view sql);

}  // namespace db_client
