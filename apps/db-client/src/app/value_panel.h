// The value panel's place, scroll and the text it shows, as the last paint left them. The
// text is kept for the cell it was made for, so a frame only draws the rows in view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ui/geometry.h"
#include "framework/ui/image.h"
#include "grid/value_text.h"

namespace db_client {

// One painted row of the panel: a piece of a value line (a long line wraps into several).
struct ValuePanelRow {
  std::size_t line = 0;        // index into the value's lines
  std::size_t begin = 0;       // bytes of that line this row shows
  std::size_t end = 0;
  bool first_of_line = true;   // carries the line number
};

// The cell a panel text was made for, and the text width it was wrapped to.
struct ValuePanelKey {
  std::uint8_t tab = 0;
  std::uint64_t generation = 0;
  std::size_t row = 0;
  std::size_t column = 0;
  double width = 0.0;
  friend bool operator==(const ValuePanelKey&, const ValuePanelKey&) = default;
};

struct ValuePanelView {
  wexo_ui::Rect rect;  // empty while closed
  wexo_ui::Rect copy_button;
  wexo_ui::Rect close_button;
  std::size_t first_row = 0;  // the top shown row
  std::optional<ValuePanelKey> key;
  ValueText value;
  std::vector<ValuePanelRow> rows;
  std::string column_name;
  // A cell whose bytes announce a picture: the decoded picture (empty when it could not be),
  // the line above the body ("PNG · 640 × 480 pixels", or why the hex dump stands in), and
  // whether the hex dump is shown instead of a decoded picture.
  wexo_ui::Image picture;
  std::string picture_note;
  bool show_hex = false;
  wexo_ui::Rect view_button;  // "Hex" or "Picture"; empty without a decoded picture
  wexo_ui::Rect picture_place;  // where the picture was painted; empty while not shown
};

}  // namespace db_client
