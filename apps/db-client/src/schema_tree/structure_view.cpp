/*
 * Paints the structure description of one relation from catalog data alone: a title, then up to
 * three sections drawn by a painter that keeps a running y. Each section lays its cells out
 * against fixed heading offsets from the rectangle's left edge. All text goes through the view's
 * shortened-text list, which is cleared at the start of every paint, so tooltips match the last
 * paint only. Paint also measures the content height that bounds scrolling, clamping the scroll
 * both before drawing, against the previous height, and after, against the new one.
 */
#include "schema_tree/structure_view.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "model/count_text.h"
#include "schema_tree/column_style.h"
#include "schema_tree/row_count_text.h"
#include "schema_tree/shortened_texts.h"

namespace db_client {

namespace {

using wexo_ui::Color;

constexpr double kTitleSize = 16.0;
constexpr double kLabelSize = 11.0;
constexpr double kHeaderSize = 11.5;
constexpr double kCellSize = 12.5;
constexpr double kCellInset = 6.0;  // a cell's text starts this far right of its position
constexpr double kSectionGap = 18.0;
constexpr double kChipFromRight = 22.0;
constexpr std::string_view kNone = "\u2014";  // —

struct Heading {
  std::string_view label;
  double offset;  // from the rectangle's left edge
};

struct Cell {
  std::string text;
  Color colour;
};

struct Metrics {
  double row_height;
  double header_height;
  double title_height;
  double label_height;
};

Metrics measure_metrics(const wexo_ui::TextRenderer& text) {
  // Line heights come from measuring "Ag", which has both a tall letter and a descender. Each
  // height is padded and then floored, so a small font never yields cramped rows. Example: a
  // 15-pixel cell line gives 25, raised to 26.
  const auto line = [&](double size) { return text.measure("Ag", size).height; };
  return {
      .row_height = std::max(line(kCellSize) + 10.0, 26.0),
      .header_height = std::max(line(kHeaderSize) + 12.0, 28.0),
      .title_height = std::max(line(kTitleSize) + 10.0, 30.0),
      .label_height = std::max(line(kLabelSize) + 4.0, 18.0),
  };
}

// Paints sections one below the other, keeping the running y. Each cell's text ends before
// the next column's position (less the gap), the last one before `last_right`; what does not
// fit is shortened and recorded for its tooltip.
class SectionPainter {
 public:
  SectionPainter(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                 const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                 const wexo_ui::Rect& rect, const Metrics& metrics, double top,
                 ShortenedTexts& shortened)
      : scene_(scene),
        text_(text),
        theme_(theme),
        palette_(palette),
        rect_(rect),
        metrics_(metrics),
        y_(top),
        shortened_(shortened) {}

  // The label, the header band with its headings and the line under it.
  void begin(std::string_view label, std::span<const Heading> headings, double last_right) {
    last_right_ = last_right;
    // The right bound is rect.x1 + kTextGap because centred_text subtracts the gap again, so the
    // label may run right to the rectangle's edge.
    centred_text(rect_.x0 + kCellInset, rect_.x1 + kTextGap, y_, metrics_.label_height, label,
                 kLabelSize, theme_.colors.text_muted);
    y_ += metrics_.label_height;
    scene_.fill_rect({rect_.x0, y_, rect_.x1, y_ + metrics_.header_height}, palette_.tab_strip);
    for (std::size_t index = 0; index < headings.size(); ++index) {
      centred_text(rect_.x0 + headings[index].offset + kCellInset, right_of(headings, index), y_,
                   metrics_.header_height, headings[index].label, kHeaderSize, theme_.colors.text);
    }
    y_ += metrics_.header_height;
    scene_.stroke_line({rect_.x0, y_}, {rect_.x1, y_}, 1.0,
                       wexo_ui::surface::edge_on(palette_.tab_strip));
    // Restarting the count makes each section's first body row unwashed.
    row_index_ = 0;
  }

  // One body row; odd rows are washed. Returns the row's top.
  double row(std::span<const Heading> headings, std::span<const Cell> cells) {
    const double top = y_;
    if (row_index_ % 2 == 1) {
      scene_.fill_rect({rect_.x0, top, rect_.x1, top + metrics_.row_height}, palette_.ink_wash);
    }
    // Extra cells with no heading are ignored. Empty texts are skipped, so they neither draw nor
    // record a tooltip.
    for (std::size_t index = 0; index < cells.size() && index < headings.size(); ++index) {
      if (!cells[index].text.empty()) {
        centred_text(rect_.x0 + headings[index].offset + kCellInset, right_of(headings, index),
                     top, metrics_.row_height, cells[index].text, kCellSize, cells[index].colour);
      }
    }
    y_ += metrics_.row_height;
    ++row_index_;
    return top;
  }

  void end() { y_ += kSectionGap; }

  double y() const { return y_; }

 private:
  // Where the text of column `index` must end, its gap included.
  double right_of(std::span<const Heading> headings, std::size_t index) const {
    // The bound is the next heading's position, or last_right for the last column, but never
    // beyond last_right. Example: rect.x0 0 and Name's next heading at 200 leave 200 - 8 - 6 = 186
    // pixels for a name.
    const double next = index + 1 < headings.size() ? rect_.x0 + headings[index + 1].offset
                                                    : last_right_;
    return std::min(next, last_right_);
  }

  void centred_text(double left, double right, double top, double height, std::string_view label,
                    double size, Color colour) {
    const wexo_ui::Size measured = text_.measure(label, size);
    // Text is centred vertically in its band. A right bound closer than kTextGap gives a negative
    // width, which the draw treats as no room.
    shortened_.draw(scene_, text_, {left, top + (height - measured.height) * 0.5}, label, size,
                    colour, right - kTextGap - left, rect_);
  }

  wexo_ui::Scene& scene_;
  const wexo_ui::TextRenderer& text_;
  const wexo_ui::Theme& theme_;
  const WorkspacePalette& palette_;
  // Holds a reference to the caller's rect, so the painter must not outlive the paint call that
  // built it.
  const wexo_ui::Rect& rect_;
  Metrics metrics_;
  double y_;
  ShortenedTexts& shortened_;
  double last_right_ = 0.0;
  std::size_t row_index_ = 0;
};

// Offsets are pixels from the rectangle's left edge; a rectangle narrower than an offset squeezes
// the cells there down to nothing.
constexpr Heading kColumnHeadings[] = {
    {"Name", 0}, {"Type", 200}, {"Null", 360}, {"Default", 430}, {"Key", 510}};
constexpr Heading kKeyHeadings[] = {{"Constraint", 0}, {"Column", 220}, {"References", 360}};
constexpr Heading kIndexHeadings[] = {{"Index", 0}, {"Unique", 240}, {"Columns", 330}};

std::string title_of(const CatalogRelation& relation) {
  // Built from the name, three spaces and the counted column phrase; the row-count phrase is added
  // only when a count is known.
  std::string title = relation.name + "   (" + counted(relation.columns.size(), "column", "columns");
  if (relation.row_count.has_value()) {
    title += ", " + row_count_phrase(relation);
  }
  return title + ")";
}

// An empty list gives an empty string, which the row painter then skips.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) {
      text += ", ";
    }
    text += name;
  }
  return text;
}

}  // namespace

void StructureView::scroll_by(double delta) {
  scroll_ = std::clamp(scroll_ + delta, 0.0, max_scroll());
}

double StructureView::max_scroll() const {
  return std::max(content_height_ - rect_.height(), 0.0);
}

void StructureView::paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                          const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                          const CatalogRelation& relation, const wexo_ui::Rect& rect) {
  // Stored before max_scroll is used below, so the first clamp already measures against the new
  // rectangle, though still against the previous content height.
  rect_ = rect;
  shortened_.clear();
  // Only the relation's name is compared, so two relations with the same name in different schemas
  // keep the scroll.
  if (relation.name != shown_name_) {
    // Another table's description starts at its top.
    shown_name_ = relation.name;
    scroll_ = 0.0;
  }
  scroll_ = std::clamp(scroll_, 0.0, max_scroll());
  const wexo_ui::ThemeColors& colors = theme.colors;
  const Metrics metrics = measure_metrics(text);
  const double top = rect.y0 - scroll_;
  // Everything from the title to the last section is drawn inside this layer, which is popped
  // before the height is recorded.
  scene.push_layer(rect, 1.0);
  // The title starts 4 pixels in and may run to the rectangle's right edge.
  shortened_.draw(scene, text, {rect.x0 + 4.0, top}, title_of(relation), kTitleSize, colors.text,
                  rect.width() - 4.0, rect);
  // Sections start one title height below the scrolled top, so scrolling moves them and the title
  // together.
  SectionPainter sections(scene, text, theme, palette, rect, metrics, top + metrics.title_height,
                          shortened_);

  // The key chip sits 22 from the right edge; the last column's text ends before it.
  const double chip_left = rect.x1 - kChipFromRight;
  sections.begin("COLUMNS", kColumnHeadings, chip_left);
  for (const CatalogColumn& column : relation.columns) {
    const Cell cells[] = {
        {column.name, colors.text},
        {column.type_name, colors.text_muted},
        column.not_null ? Cell{"NOT NULL", colors.danger} : Cell{"nullable", colors.text_muted},
        {column.default_value.value_or(std::string()), colors.text_muted},
        {column.primary_key ? "PK" : "", colors.warning},
    };
    const double row_top = sections.row(kColumnHeadings, cells);
    // Centres the chip in its row. Example: row 26 and a 16-pixel chip put it 5 below the row's
    // top.
    const double chip_top = row_top + (metrics.row_height - kChipHeight) * 0.5;
    paint_kind_chip(scene, text, theme,
                    {chip_left, chip_top, chip_left + theme.chip_width, chip_top + kChipHeight},
                    column.kind);
  }
  sections.end();

  // Key and index tables have no chip, so their last column may run until kCellInset short of the
  // right edge, once the gap is taken off again.
  const double last_right = rect.x1 - kCellInset + kTextGap;
  const bool has_primary_key = std::ranges::any_of(
      relation.columns, [](const CatalogColumn& column) { return column.primary_key; });
  if (has_primary_key || !relation.foreign_keys.empty()) {
    sections.begin("KEYS", kKeyHeadings, last_right);
    // Primary-key rows come first, in column order, then one row per foreign key in catalog order.
    for (const CatalogColumn& column : relation.columns) {
      if (column.primary_key) {
        const Cell cells[] = {{"PRIMARY KEY", colors.warning},
                              {column.name, colors.text},
                              {std::string(kNone), colors.text_muted}};
        sections.row(kKeyHeadings, cells);
      }
    }
    for (const CatalogForeignKey& key : relation.foreign_keys) {
      const Cell cells[] = {{"FOREIGN KEY", colors.info},
                            {key.column, colors.text},
                            {key.ref_table + "." + key.ref_column, colors.text_muted}};
      sections.row(kKeyHeadings, cells);
    }
    sections.end();
  }

  if (!relation.indexes.empty()) {
    sections.begin("INDEXES", kIndexHeadings, last_right);
    for (const CatalogIndex& index : relation.indexes) {
      const Cell cells[] = {
          {index.name, colors.text},
          index.unique ? Cell{"UNIQUE", colors.text} : Cell{std::string(kNone), colors.text_muted},
          {joined(index.columns), colors.text_muted}};
      sections.row(kIndexHeadings, cells);
    }
    sections.end();
  }
  scene.pop_layer();
  // The last section's gap is room below the content, not part of it.
  content_height_ = sections.y() - kSectionGap - top;
  // The second clamp uses the fresh height, so a relation that became shorter cannot stay scrolled
  // past its end.
  scroll_ = std::clamp(scroll_, 0.0, max_scroll());
}

}  // namespace db_client
