// Strict UTF-8 for bytes that arrive from a database: well-formed means no overlong form, no
// surrogate (U+D800..U+DFFF), nothing above U+10FFFF and no truncated sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace db_client {

// The length (1 to 4) of the well-formed sequence starting at `offset` (< text.size()), or
// nullopt when the bytes there do not form one.
std::optional<std::size_t> utf8_sequence_length(std::string_view text, std::size_t offset);

// True when the whole of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// nullopt when `text` is well-formed, else "invalid UTF-8 sequence at byte N", N being the
// offset of the first ill-formed sequence.
std::optional<std::string> utf8_error(std::string_view text);

// `text` with each maximal ill-formed subpart (a lone bad byte, or the longest prefix of a
// sequence that is still correct) replaced by one U+FFFD; well-formed text comes back as is.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace db_client
