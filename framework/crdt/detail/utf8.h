// UTF-8 <-> code points for text objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crdt::detail {

// The code points of `text`, none when it is not valid UTF-8 (overlong forms, surrogates and
// values past U+10FFFF are invalid).
std::optional<std::u32string> decode_utf8(std::string_view text);
// Appends the UTF-8 form of `code_points` to `out`.
void append_utf8(std::string& out, std::u32string_view code_points);

}  // namespace crdt::detail
