// Text analysis of the command search: one normalised form for indexed texts and queries,
// and the keys (tokens and grams) the index files a text under. Plain C++, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A gram of a normalised text as one number: its three code points, 21 bits each. Indexes
// use it as the gram's key; index_grams gives the same grams as text.
using PackedGram = std::uint64_t;

// Calls visit(gram_text, packed) for every three-code-point window inside each word of a
// normalised text, repeats included, in text order.
template <typename Visit>
void for_each_gram(std::string_view normalized, Visit&& visit);

// The packed form of a three-code-point text; none for any other length.
std::optional<PackedGram> pack_gram(std::string_view gram);

namespace search_detail {
std::size_t sequence_length(char lead);
char32_t decode_well_formed(std::string_view text, std::size_t offset);
void append_code_point(std::string& out, char32_t code_point);
}  // namespace search_detail

template <typename Visit>
void for_each_gram(std::string_view normalized, Visit&& visit) {
  std::size_t starts[3] = {0, 0, 0};
  char32_t code_points[3] = {0, 0, 0};
  std::size_t in_word = 0;
  for (std::size_t offset = 0; offset < normalized.size();) {
    if (normalized[offset] == ' ') {
      in_word = 0;
      ++offset;
      continue;
    }
    const auto lead = static_cast<unsigned char>(normalized[offset]);
    const std::size_t length = lead < 0x80 ? 1 : search_detail::sequence_length(normalized[offset]);
    starts[in_word % 3] = offset;
    code_points[in_word % 3] =
        lead < 0x80 ? lead : search_detail::decode_well_formed(normalized, offset);
    ++in_word;
    offset += length;
    if (in_word < 3) {
      continue;
    }
    const std::size_t first = (in_word - 3) % 3;
    const PackedGram packed = (static_cast<PackedGram>(code_points[first]) << 42) |
                              (static_cast<PackedGram>(code_points[(first + 1) % 3]) << 21) |
                              code_points[(first + 2) % 3];
    visit(normalized.substr(starts[first], offset - starts[first]), packed);
  }
}

}  // namespace wexo_ui
