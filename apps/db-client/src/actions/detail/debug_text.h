// Quoting of texts in diagnostics: a double-quoted form with \" \\ \n \r \t and \u{..}
// escapes, so a value's boundaries and control characters stay visible.
#pragma once

#include <string>
#include <string_view>

namespace db_client::actions_detail {

std::string debug_quoted(std::string_view text);

}  // namespace db_client::actions_detail
