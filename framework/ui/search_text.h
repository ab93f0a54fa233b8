// Text analysis of the command search: one normalised form for indexed texts and queries,
// and the keys (tokens and grams) the index files a text under. Plain C++, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wexo_ui {

// Lower-cased words separated by single spaces, without leading or trailing space.
// ASCII letters are lower-cased, Latin-1 capitals (U+00C0..U+00DE but U+00D7) too; ASCII
// letters and digits and every other code point from U+00C0 on are word characters,
// except the general punctuation block (U+2000..U+206F) and U+3000. Everything else
// (ASCII punctuation, controls, U+0080..U+00BF such as the middle dot, ill-formed UTF-8)
// separates words. "Main.Tracks · 5 rows" -> "main tracks 5 rows".
std::string normalize_search_text(std::string_view text);

// The distinct words of a normalised text, in order of first appearance.
std::vector<std::string> index_tokens(std::string_view normalized);

// The distinct three-code-point windows inside each word of a normalised text, in order
// of first appearance. Words shorter than three code points give no gram; they are found
// through their tokens.
std::vector<std::string> index_grams(std::string_view normalized);

// Code points in a UTF-8 text (a normalised text is always well-formed).
std::size_t count_code_points(std::string_view text);

}  // namespace wexo_ui
