#include "grid/cell_display.h"

#include <variant>

#include "model/utf8.h"

namespace db_client {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Characters kept before the ellipsis, so that the cut text is 58 characters in all.
constexpr std::size_t kCutCharacters = 57;

// Applies `shorten` to the display text without copying a long Text cell first: a Text
// cell's display text is its string unchanged, and only its start is ever needed.
template <typename Shorten>
std::string shortened(const CellValue& cell, Shorten shorten) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    return shorten(std::string_view(*text));
  }
  return shorten(std::string_view(cell_text(cell)));
}

}  // namespace

std::size_t first_characters_bytes(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t character = 0; character < count && offset < text.size(); ++character) {
    offset += utf8_sequence_length(text, offset).value_or(1);
  }
  return offset;
}

std::string grid_cell_text(const CellValue& cell) {
  return shortened(cell, [](std::string_view text) {
    if (first_characters_bytes(text, kGridCellCharacters) == text.size()) {
      return std::string(text);
    }
    std::string cut(text.substr(0, first_characters_bytes(text, kCutCharacters)));
    cut.append(kEllipsis);
    return cut;
  });
}

std::string measured_cell_text(const CellValue& cell) {
  return shortened(cell, [](std::string_view text) {
    return std::string(text.substr(0, first_characters_bytes(text, kMeasuredCellCharacters)));
  });
}

}  // namespace db_client
