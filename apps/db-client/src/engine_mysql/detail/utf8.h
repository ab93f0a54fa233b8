// UTF-8 validation for bytes received from the server.
#pragma once

#include <string_view>

namespace db_client::mysql_detail {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

}  // namespace db_client::mysql_detail
