// What layout and paint leave behind for input handling: the rectangles of the last pass,
// the chrome metrics and the hit lists. Input always tests against what was last painted.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/ui/geometry.h"

namespace db_client {

// Sizes of the workspace chrome, from the text metrics (logical pixels).
struct ChromeMetrics {
  double tab_strip_height = 38.0;
  double toolbar_height = 40.0;
  double status_strip_height = 26.0;
  double toggle_size = 26.0;
  double inset = 6.0;
  friend bool operator==(const ChromeMetrics&, const ChromeMetrics&) = default;
};

// A rectangle that stands for an item of a list (a tab, a profile row).
struct IndexedRect {
  std::size_t index = 0;
  wexo_ui::Rect rect;
};

struct LayoutCache {
  wexo_ui::Rect app;
  wexo_ui::Point pointer{-1.0, -1.0};
  wexo_ui::Rect sidebar;
  wexo_ui::Rect content;
  wexo_ui::Rect scrim;  // empty unless a narrow window's sidebar is sliding over the content
  wexo_ui::Rect tree;
  wexo_ui::Rect toolbar;
  wexo_ui::Rect editor;
  wexo_ui::Rect divider;
  wexo_ui::Rect status_strip;
  wexo_ui::Rect results;
  wexo_ui::Rect query_grid;
  wexo_ui::Rect data_grid;
  wexo_ui::Rect toggle;  // empty while the toggle is hidden
  wexo_ui::Rect run;
  wexo_ui::Rect snippets;
  wexo_ui::Rect explain;
  wexo_ui::Rect new_connection;
  wexo_ui::Rect confirm_run;
  wexo_ui::Rect confirm_cancel;
  wexo_ui::Rect host_key_trust;
  wexo_ui::Rect host_key_cancel;
  std::vector<IndexedRect> tab_hits;
  std::vector<IndexedRect> connection_row_hits;
  std::vector<IndexedRect> connection_remove_hits;
  ChromeMetrics chrome;
};

// The first of `hits` whose rectangle holds `point`, else nullptr.
inline const IndexedRect* hit_at(const std::vector<IndexedRect>& hits, wexo_ui::Point point) {
  for (const IndexedRect& hit : hits) {
    if (hit.rect.contains(point)) {
      return &hit;
    }
  }
  return nullptr;
}

}  // namespace db_client
