// The structure tab's description of one table or view, painted from the catalog without
// asking the database: a title line, then the COLUMNS, KEYS and INDEXES sections, each a
// small table with fixed column positions. A cell's text ends before the next column (with
// a gap), shortened with "…" when it is longer; the full text is offered as a tooltip. A
// description taller than its rectangle is clipped to it and scrolls.
#pragma once

#include <optional>
#include <string>

#include "framework/ui/geometry.h"
#include "model/catalog.h"
#include "palette/workspace_palette.h"
#include "schema_tree/shortened_texts.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace wexo_ui

namespace db_client {

class StructureView {
 public:
  // Paints `relation` in `rect`, scrolled by scroll(): the title "{name}   ({n} columns)"
  // (with ", {count} rows" inside the parentheses when the row count is known), COLUMNS,
  // KEYS when there is a primary-key column or a foreign key, and INDEXES when there is an
  // index. Remembers the content's height and keeps the scroll within it.
  void paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
             const wexo_ui::Theme& theme, const WorkspacePalette& palette,
             const CatalogRelation& relation, const wexo_ui::Rect& rect);

  // How far the content is scrolled up, in pixels: 0 .. max_scroll().
  double scroll() const { return scroll_; }
  // Scrolls by `delta` pixels (positive: further down the content), clamped.
  void scroll_by(double delta);
  // How far the last painted content can scroll: its height beyond the rectangle's.
  double max_scroll() const;
  const wexo_ui::Rect& rect() const { return rect_; }

  // The full text of a cell or title the last paint shortened at `point`, if any.
  std::optional<std::string> tooltip_at(wexo_ui::Point point) const {
    return shortened_.at(point);
  }

 private:
  wexo_ui::Rect rect_;
  double scroll_ = 0.0;
  double content_height_ = 0.0;
  std::string shown_name_;
  ShortenedTexts shortened_;
};

}  // namespace db_client
