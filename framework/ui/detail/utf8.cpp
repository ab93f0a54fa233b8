/*
 * Splits UTF-8 text into code points by reading lead bytes. A malformed or truncated sequence
 * advances by one byte, so the walk always moves forward.
 */
#include "framework/ui/detail/utf8.h"

namespace wexo_ui::detail {

namespace {

// Length of the well-formed sequence starting at `offset`, or 1 for an invalid byte.
std::size_t sequence_length(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::size_t length = 1;
  // Continuation bytes and lead bytes outside these ranges keep length 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A sequence cut off by the end of the text counts as its lead byte alone.
  if (offset + length > text.size()) {
    return 1;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if ((static_cast<unsigned char>(text[offset + index]) & 0xC0) != 0x80) {
      return 1;
    }
  }
  return length;
}

}  // namespace

std::vector<std::size_t> code_point_boundaries(std::string_view text) {
  std::vector<std::size_t> boundaries;
  std::size_t offset = 0;
  while (offset < text.size()) {
    boundaries.push_back(offset);
    offset += sequence_length(text, offset);
  }
  boundaries.push_back(text.size());
  return boundaries;
}

std::size_t code_point_count(std::string_view text) {
  // The final text.size() entry is not a code point, hence the minus one: empty text gives {0},
  // count 0.
  return code_point_boundaries(text).size() - 1;
}

}  // namespace wexo_ui::detail
