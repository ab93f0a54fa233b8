// Strict UTF-8 checks for text that arrives from the server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace db_client::pg_detail {

// The length of the well-formed UTF-8 sequence starting at `offset` (1 to 4), or nullopt when
// the bytes there are not one (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::size_t> utf8_sequence_length(std::string_view text, std::size_t offset);

// nullopt when `text` is well-formed UTF-8, else the error's description
// ("invalid UTF-8 sequence at byte N").
std::optional<std::string> utf8_error(std::string_view text);

}  // namespace db_client::pg_detail
