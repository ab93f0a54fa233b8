// What a press on the result grid started, kept until the button is released, and the last
// press, from which the next one is told to be a double click.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "framework/ui/geometry.h"

namespace db_client {

// Presses closer in time and place than this make a double click.
inline constexpr std::chrono::milliseconds kDoubleClickInterval{400};
inline constexpr double kDoubleClickDistance = 4.0;

enum class GridDrag : std::uint8_t { None, Cells, Rows, ColumnEdge, VerticalThumb, HorizontalThumb };

struct GridPointer {
  GridDrag drag = GridDrag::None;
  std::size_t column = 0;    // the column a ColumnEdge drag resizes
  double start = 0.0;        // the pointer's x (edge, horizontal thumb) or y (vertical thumb)
  double start_value = 0.0;  // the column's width, or the thumb's left or top, at the press
  std::chrono::steady_clock::time_point last_press{};
  wexo_ui::Point last_at{-100.0, -100.0};
  // A column a double click on its edge asked to fit to its content, at the next paint.
  std::optional<std::size_t> fit_column;

  // Records a press at `at`, `now`; true when it completes a double click.
  bool press(wexo_ui::Point at, std::chrono::steady_clock::time_point now) {
    const bool twice = now - last_press <= kDoubleClickInterval &&
                       at.x - last_at.x <= kDoubleClickDistance && last_at.x - at.x <= kDoubleClickDistance &&
                       at.y - last_at.y <= kDoubleClickDistance && last_at.y - at.y <= kDoubleClickDistance;
    // A double click is over once recognised: a third press starts afresh.
    last_press = twice ? std::chrono::steady_clock::time_point{} : now;
    last_at = at;
    return twice;
  }
};

}  // namespace db_client
