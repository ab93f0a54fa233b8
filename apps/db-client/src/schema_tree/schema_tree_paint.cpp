// Painting of the schema tree. Only the rows in view are looked up and drawn; the row index
// (detail/tree_row_index.h) finds the first of them without walking the ones above.
#include <algorithm>
#include <string>

#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "model/count_text.h"
#include "schema_tree/column_style.h"
#include "schema_tree/row_count_text.h"
#include "schema_tree/schema_tree_state.h"
#include "schema_tree/shortened_texts.h"

namespace db_client {

namespace {

using wexo_ui::Color;
using wexo_ui::Rect;

constexpr std::string_view kExpanded = "\u25BE";    // ▾
constexpr std::string_view kCollapsed = "\u25B8";   // ▸
constexpr std::string_view kTableGlyph = "\u25A6";  // ▦
constexpr std::string_view kViewGlyph = "\u25EB";   // ◫

constexpr double kNameSize = 12.5;
constexpr double kHeaderSize = 10.0;
constexpr double kBandCap = 5.0;

// Draws texts centred vertically in one band of the tree.
class RowPainter {
 public:
  // Holds references to the scene and renderer, so a painter lives only for the band it draws.
  RowPainter(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, double top, double height)
      : scene_(scene), text_(text), top_(top), height_(height) {}

  void at(double left, std::string_view label, double size, Color colour) const {
    const wexo_ui::Size measured = text_.measure(label, size);
    scene_.draw_text_run({left, centred(measured.height)}, label, size, colour);
  }

  // Shortened to end before `right` (less the gap), recorded in `shortened` when it was.
  void elided_at(double left, std::string_view label, double size, Color colour, double right,
                 ShortenedTexts& shortened, const Rect& clip) const {
    const wexo_ui::Size measured = text_.measure(label, size);
    // The room given is `right` less the gap less `left`; ShortenedTexts does the shortening and
    // keeps the record.
    shortened.draw(scene_, text_, {left, centred(measured.height)}, label, size, colour,
                   right - kTextGap - left, clip);
  }

  // Where `label` starts when it ends at `right`.
  double start_ending_at(double right, std::string_view label, double size) const {
    // Places a right-aligned text so the label before it can be made to end at its start.
    return right - text_.measure(label, size).width;
  }

  void ending_at(double right, std::string_view label, double size, Color colour) const {
    const wexo_ui::Size measured = text_.measure(label, size);
    scene_.draw_text_run({right - measured.width, centred(measured.height)}, label, size, colour);
  }

 private:
  // A 24-tall band with 15-tall text starts the text 4.5 below the band's top.
  double centred(double text_height) const { return top_ + (height_ - text_height) * 0.5; }

  wexo_ui::Scene& scene_;
  const wexo_ui::TextRenderer& text_;
  double top_;
  double height_;
};

}  // namespace

void SchemaTreeState::paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                            const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                            const Catalog& catalog) {
  // At least 24 tall, else the text height plus 8. Both heights are recomputed every paint, so a
  // change of font size takes effect on the next frame.
  row_height = std::max(text.measure("Ag", kNameSize).height + 8.0, 24.0);
  header_height = std::max(text.measure("Ag", kHeaderSize).height + 12.0, 26.0);
  // The rows are refreshed before any lookup, and the shortened record is cleared so it holds only
  // this frame's texts.
  refresh_rows(catalog);
  shortened_.clear();

  const double x0 = rect.x0;
  const double x1 = rect.x1;
  const wexo_ui::ThemeColors& colors = theme.colors;
  RowPainter(scene, text, rect.y0, header_height)
      .at(x0 + 14.0, "SCHEMA", kHeaderSize, colors.text_muted);

  // Only rows in view are looked up. row_at gives nullopt past the end, so a tree shorter than the
  // view ends the loop early.
  const std::size_t rows_in_view = visible_rows();
  for (std::size_t offset = 0; offset < rows_in_view; ++offset) {
    const std::optional<TreeRow> row = rows_.row_at(first_row + offset);
    if (!row.has_value()) {
      break;
    }
    // Rows start below the header band.
    const double top = rect.y0 + header_height + static_cast<double>(offset) * row_height;
    const RowPainter painter(scene, text, top, row_height);
    const Rect band{x0 + 4.0, top, x1 - 4.0, top + row_height};
    const CatalogSchema& schema = catalog.schemas[row->schema];

    switch (row->kind) {
      case TreeRowKind::Schema: {
        painter.at(x0 + 8.0, is_schema_expanded(schema.name) ? kExpanded : kCollapsed, 11.0,
                   colors.text_muted);
        const std::string count = grouped_count(schema.tables.size());
        // The name is cut to end before where the count will begin, so the two never overlap.
        painter.elided_at(x0 + 24.0, schema.name, kNameSize, colors.text,
                          painter.start_ending_at(x1 - 12.0, count, 11.0), shortened_, rect);
        painter.ending_at(x1 - 12.0, count, 11.0, colors.text_muted);
        break;
      }
      case TreeRowKind::Table: {
        const CatalogRelation& relation = schema.tables[row->table];
        // The selection is matched by schema and table name, not by position.
        const bool selected = selected_table.has_value() && selected_table->schema == schema.name &&
                              selected_table->table == relation.name;
        // A selected row keeps its selection fill even under the pointer.
        if (selected) {
          scene.fill_rounded_rect(band, kBandCap, palette.selection);
        } else if (band.contains(pointer)) {
          scene.fill_rounded_rect(band, kBandCap, palette.hover);
        }
        painter.at(x0 + 18.0,
                   is_table_expanded(schema.name, relation.name) ? kExpanded : kCollapsed, 10.0,
                   colors.text_muted);
        painter.at(x0 + 32.0, relation.is_view ? kViewGlyph : kTableGlyph, 12.0,
                   relation.is_view ? colors.info : colors.accent);
        const std::string count = row_count_chip(relation);
        // Without a count, kTextGap is added back so that after elided_at subtracts it the name
        // ends at x1 - 14, the same edge a count would end at.
        const double name_end = count.empty() ? x1 - 14.0 + kTextGap
                                              : painter.start_ending_at(x1 - 14.0, count, 10.5);
        painter.elided_at(x0 + 50.0, relation.name, kNameSize, colors.text, name_end, shortened_,
                          rect);
        if (!count.empty()) {
          painter.ending_at(x1 - 14.0, count, 10.5, colors.text_muted);
        }
        break;
      }
      case TreeRowKind::Column: {
        const CatalogColumn& column = schema.tables[row->table].columns[row->column];
        // The chip is centred vertically in the row.
        const double chip_top = top + (row_height - kChipHeight) * 0.5;
        paint_kind_chip(scene, text, theme,
                        {x0 + 34.0, chip_top, x0 + 34.0 + theme.chip_width, chip_top + kChipHeight},
                        column.kind);
        // The label's right edge is x1 - 14, the same edge the table rows use.
        painter.elided_at(x0 + 58.0, column_label(column), 11.5, colors.text_muted,
                          x1 - 14.0 + kTextGap, shortened_, rect);
        break;
      }
    }
  }
}

}  // namespace db_client
