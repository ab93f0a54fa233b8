/*
 * Maps a column's kind to a one-character glyph and a theme colour, builds the tree's text label
 * for a column, and paints a kind chip from the glyph and colour. Each switch names Other and
 * falls out to a default after the switch, so Other and any value the switch does not name get "•"
 * and text_muted. paint_kind_chip takes the fill first and chooses the glyph's colour from it, so
 * the glyph stays readable whatever colour the theme gives the kind.
 */
#include "schema_tree/column_style.h"

#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

constexpr double kChipCap = 4.0;
constexpr double kChipGlyphSize = 10.0;

}  // namespace

std::string_view kind_glyph(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Integer:
      return "#";
    case ColumnKind::Real:
      return "~";
    case ColumnKind::Text:
      return "T";
    case ColumnKind::Blob:
      return "B";
    case ColumnKind::Boolean:
      return "?";
    case ColumnKind::Temporal:
      return "@";
    case ColumnKind::Numeric:
      return "$";
    case ColumnKind::Other:
      break;
  }
  return "\u2022";
}

wexo_ui::Color kind_chip_colour(ColumnKind kind, const wexo_ui::Theme& theme) {
  const wexo_ui::ThemeColors& colors = theme.colors;
  switch (kind) {
    case ColumnKind::Integer:
      return colors.info;
    case ColumnKind::Real:
      return colors.success;
    case ColumnKind::Text:
      return colors.warning;
    case ColumnKind::Blob:
      return colors.text_muted;
    case ColumnKind::Boolean:
      return colors.danger;
    case ColumnKind::Temporal:
      // Temporal sits midway between the Integer and Real colours.
      return wexo_ui::mix(colors.info, colors.success, 0.5);
    case ColumnKind::Numeric:
      return colors.accent;
    case ColumnKind::Other:
      break;
  }
  return colors.text_muted;
}

std::string column_label(const CatalogColumn& column) {
  std::string label = column.name;
  // Primary key takes precedence, so a primary-key column shows "  PK" and never the NOT NULL dot.
  if (column.primary_key) {
    label += "  PK";
  } else if (column.not_null) {
    label += " \u00b7";
  }
  label += "  ";
  label += column.type_name;
  return label;
}

void paint_kind_chip(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                     const wexo_ui::Theme& theme, const wexo_ui::Rect& chip, ColumnKind kind) {
  const wexo_ui::Color fill = kind_chip_colour(kind, theme);
  scene.fill_rounded_rect(chip, kChipCap, fill);
  const std::string_view glyph = kind_glyph(kind);
  // The glyph is measured at its draw size so half its width and height can be taken off the
  // chip's centre.
  const wexo_ui::Size size = text.measure(glyph, kChipGlyphSize);
  const wexo_ui::Point centre = chip.center();
  scene.draw_text_run({centre.x - size.width * 0.5, centre.y - size.height * 0.5}, glyph,
                      kChipGlyphSize, wexo_ui::Colors::on_surface(fill).primary);
}

}  // namespace db_client
