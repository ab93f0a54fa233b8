// UTF-8 walking shared by the text renderers. Invalid bytes count as one code point each,
// so every text has a defined length and cut points.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace wexo_ui::detail {

// Byte offsets of every code point start plus text.size(): for "aé" -> {0, 1, 3}.
std::vector<std::size_t> code_point_boundaries(std::string_view text);

// Number of code points in text.
std::size_t code_point_count(std::string_view text);

}  // namespace wexo_ui::detail
