// Whether a statement whose result is abandoned early may be stopped on the server.
#pragma once

#include <string_view>

namespace db_client::mysql_detail {

// True when `statement` (already trimmed) only reads: it starts with SELECT, SHOW, DESC,
// DESCRIBE, EXPLAIN, VALUES or TABLE, or with WITH followed by such a query, and holds no
// data- or schema-changing keyword nor a second statement. Stopping any other statement
// midway (INSERT ... RETURNING, a CALL that writes after its first result) would undo or
// skip work the user asked for, so its remaining rows are read instead.
bool stopping_early_is_safe(std::string_view statement);

}  // namespace db_client::mysql_detail
