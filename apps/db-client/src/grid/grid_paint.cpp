// Painting of the result grid. Only the rows in view and the columns that intersect the
// rectangle are touched; cell texts are cut to 60 characters before they are measured, so
// a frame costs the same for 10 rows as for 1000 and for short cells as for long ones.
#include <algorithm>
#include <string>
#include <variant>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "grid/cell_display.h"
#include "grid/grid_state.h"

namespace db_client {

namespace {

using wexo_ui::Color;
using wexo_ui::Point;
using wexo_ui::Rect;

constexpr double kNoticeTextSize = 14.0;
constexpr double kTextInset = 10.0;  // from a cell's left (or, for numbers, right) edge
constexpr double kTextRoom = 2 * kTextInset;  // width a cell gives up around its text
constexpr double kIndicatorMinFraction = 0.08;
// A row shorter than the column list paints its missing cells as NULL.
const CellValue kMissingCell = NullCell{};

double centred_top(double top, double height, double text_height) {
  return top + (height - text_height) * 0.5;
}

// Calls visit(column, left, width) for each column that intersects [clip_left, clip_right],
// columns laid side by side from `origin`. Columns wholly left of the clip are skipped
// without further work; the walk stops at the first column that starts right of it.
template <typename Visit>
void for_each_visible_column(const std::vector<double>& widths, std::size_t columns,
                             double origin, double clip_left, double clip_right, Visit visit) {
  double left = origin;
  const std::size_t count = std::min(columns, widths.size());
  for (std::size_t column = 0; column < count; ++column) {
    const double width = widths[column];
    if (left > clip_right) {
      return;
    }
    if (left + width >= clip_left) {
      visit(column, left, width);
    }
    left += width;
  }
}

bool is_number(const CellValue& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

Color cell_colour(const CellValue& cell, const wexo_ui::Theme& theme,
                  const WorkspacePalette& palette) {
  if (std::holds_alternative<NullCell>(cell)) {
    return palette.muted_soft;
  }
  return is_number(cell) ? palette.info_text : theme.colors.text;
}

// A text drawn at `left`, centred vertically in the band [top, top + height), elided to
// `max_width`. Measures once when the text fits, which is the usual case.
void draw_fitted(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, double left,
                 double top, double height, std::string_view label, Color colour,
                 double max_width) {
  const wexo_ui::Size size = text.measure(label, kGridTextSize);
  const Point at{left, centred_top(top, height, size.height)};
  if (size.width <= max_width) {
    scene.draw_text_run(at, label, kGridTextSize, colour);
    return;
  }
  const std::string elided = text.elide_to_width(label, kGridTextSize, max_width);
  if (!elided.empty()) {
    scene.draw_text_run(at, elided, kGridTextSize, colour);
  }
}

void paint_cell(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                const CellValue& cell, double left, double width, double top, double height) {
  const std::string label = grid_cell_text(cell);
  const Color colour = cell_colour(cell, theme, palette);
  if (!is_number(cell)) {
    draw_fitted(scene, text, left + kTextInset, top, height, label, colour, width - kTextRoom);
    return;
  }
  // Numbers hug the right edge and are never elided: a shortened number would lie.
  const wexo_ui::Size size = text.measure(label, kGridTextSize);
  const double x = std::max(left + width - kTextInset - size.width, left + kTextInset);
  scene.draw_text_run({x, centred_top(top, height, size.height)}, label, kGridTextSize, colour);
}

void paint_no_columns(wexo_ui::Scene& scene, const wexo_ui::Rect& rect,
                      const wexo_ui::Theme& theme, const QueryResult& result) {
  const char* notice = result.returned_rows ? "Query returned no columns." : "Statement executed.";
  scene.draw_text_run({rect.x0 + 16.0, rect.y0 + 16.0}, notice, kNoticeTextSize,
                      theme.colors.text_muted);
}

void paint_indicator(wexo_ui::Scene& scene, const GridState& grid,
                     const wexo_ui::Theme& theme, const WorkspacePalette& palette) {
  const double largest = grid.largest_scroll_x();
  if (largest <= 0.5) {
    return;
  }
  const Rect& rect = grid.rect;
  const Rect track{rect.x0, rect.y1 - 4.0, rect.x1, rect.y1 - 1.0};
  scene.fill_rounded_rect(track, 1.5, palette.ink_wash);
  const double fraction =
      std::clamp(rect.width() / grid.total_width(), kIndicatorMinFraction, 1.0);
  const double thumb_width = track.width() * fraction;
  const double thumb_left = rect.x0 + (grid.scroll_x / largest) * (track.width() - thumb_width);
  scene.fill_rounded_rect({thumb_left, track.y0, thumb_left + thumb_width, track.y1}, 1.5,
                          theme.colors.text_muted);
}

}  // namespace

void GridState::paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                      const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                      const QueryResult& result) const {
  scene.fill_rect(rect, palette.background);
  if (result.columns.empty()) {
    paint_no_columns(scene, rect, theme, result);
    return;
  }

  scene.push_layer(rect, 1.0);
  const std::size_t rows_in_view = visible_rows();
  const double origin = rect.x0 - scroll_x;
  const double header_bottom = rect.y0 + header_height;
  const double content_bottom =
      std::min(header_bottom + row_height * static_cast<double>(rows_in_view), rect.y1);
  const double content_right = std::min(origin + total_width(), rect.x1);
  const std::size_t columns = result.columns.size();

  scene.fill_rect({rect.x0, rect.y0, rect.x1, header_bottom}, palette.tab_strip);
  for_each_visible_column(
      column_widths, columns, origin, rect.x0, rect.x1,
      [&](std::size_t column, double left, double width) {
        std::string label = result.columns[column];
        if (sort == column) {
          label += ascending ? " \u25B2" : " \u25BC";
        }
        draw_fitted(scene, text, left + kTextInset, rect.y0, header_height, label,
                    theme.colors.text, width - kTextRoom);
        const double right = left + width;
        scene.stroke_line({right, rect.y0}, {right, content_bottom}, 1.0, palette.outline);
      });
  scene.stroke_line({rect.x0, header_bottom}, {content_right, header_bottom}, 1.5,
                    wexo_ui::surface::edge_on(palette.tab_strip));

  for (std::size_t offset = 0; offset < rows_in_view; ++offset) {
    const std::size_t index = first_row + offset;
    if (index >= row_order.size() || row_order[index] >= result.rows.size()) {
      break;
    }
    const ResultRow& row = result.rows[row_order[index]];
    const double top = header_bottom + static_cast<double>(offset) * row_height;
    if (hovered_row == index) {
      scene.fill_rect({rect.x0, top, content_right, top + row_height}, palette.hover);
    } else if (index % 2 == 1) {
      scene.fill_rect({rect.x0, top, content_right, top + row_height}, palette.ink_wash);
    }
    for_each_visible_column(column_widths, columns, origin, rect.x0, rect.x1,
                            [&](std::size_t column, double left, double width) {
                              const CellValue& cell =
                                  column < row.size() ? row[column] : kMissingCell;
                              paint_cell(scene, text, theme, palette, cell, left, width, top,
                                         row_height);
                            });
  }
  scene.pop_layer();

  paint_indicator(scene, *this, theme, palette);
  scene.stroke_rect(rect, 0.0, 1.0, palette.outline);
}

}  // namespace db_client
