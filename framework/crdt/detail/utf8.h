// UTF-8 <-> code points for text objects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace crdt::detail {

// The code points of `text`, none when it is not valid UTF-8 (overlong forms, surrogates and
// values past U+10FFFF are invalid).
std::optional<std::u32string> decode_utf8(std::string_view text);
// Appends the code points of `text` to `out`; false, leaving `out` as it was, when `text` is
// not valid UTF-8.
bool append_code_points(std::u32string& out, std::string_view text);
// The number of code points of `text`, none when it is not valid UTF-8.
std::optional<std::size_t> count_code_points(std::string_view text);
// Appends the UTF-8 form of `code_points` to `out`.
void append_utf8(std::string& out, std::u32string_view code_points);

}  // namespace crdt::detail
