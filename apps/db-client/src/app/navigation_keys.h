// The keys that move through a list or scroll a view, as one signed distance: Up and Down a
// line, Page Up and Page Down a page, Home and End as far as `to_start` or `to_end` reach.
#pragma once

#include <optional>

#include "framework/ui/input.h"

namespace db_client {

// The distance `press` moves (negative: towards the start), in the caller's unit; none for
// any other key or with Control or Alt held.
inline std::optional<double> navigation_distance(const wexo_ui::KeyPress& press, double line,
                                                 double page, double to_start, double to_end) {
  if (press.modifiers.control || press.modifiers.alt) {
    return std::nullopt;
  }
  switch (press.key.name) {
    case wexo_ui::NamedKey::Up:
      return -line;
    case wexo_ui::NamedKey::Down:
      return line;
    case wexo_ui::NamedKey::PageUp:
      return -page;
    case wexo_ui::NamedKey::PageDown:
      return page;
    case wexo_ui::NamedKey::Home:
      return -to_start;
    case wexo_ui::NamedKey::End:
      return to_end;
    default:
      return std::nullopt;
  }
}

}  // namespace db_client
