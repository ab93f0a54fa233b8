// Lexical check of an SQL text before it is run: does running it need the user's explicit
// confirmation? Engine-independent; never fails, whatever the bytes.
#pragma once

#include <string_view>

namespace db_client {

// True unless the text, with string literals, quoted identifiers and comments masked out,
// holds exactly one statement whose words neither start with WITH nor include a
// data- or schema-changing keyword (ALTER, CREATE, DELETE, DROP, INSERT, REPLACE, TRUNCATE,
// UPDATE, MERGE, GRANT, REVOKE). Words are maximal runs of ASCII letters, case-insensitive.
bool requires_confirmation(std::string_view sql);

}  // namespace db_client
