#include "schema_tree/structure_view.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "schema_tree/column_style.h"
#include "schema_tree/row_count_text.h"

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
  const auto line = [&](double size) { return text.measure("Ag", size).height; };
  return {
      .row_height = std::max(line(kCellSize) + 10.0, 26.0),
      .header_height = std::max(line(kHeaderSize) + 12.0, 28.0),
      .title_height = std::max(line(kTitleSize) + 10.0, 30.0),
      .label_height = std::max(line(kLabelSize) + 4.0, 18.0),
  };
}

// Paints sections one below the other, keeping the running y.
class SectionPainter {
 public:
  SectionPainter(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                 const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                 const wexo_ui::Rect& rect, const Metrics& metrics, double top)
      : scene_(scene),
        text_(text),
        theme_(theme),
        palette_(palette),
        rect_(rect),
        metrics_(metrics),
        y_(top) {}

  // The label, the header band with its headings and the line under it.
  void begin(std::string_view label, std::span<const Heading> headings) {
    centred_text(rect_.x0 + kCellInset, y_, metrics_.label_height, label, kLabelSize,
                 theme_.colors.text_muted);
    y_ += metrics_.label_height;
    scene_.fill_rect({rect_.x0, y_, rect_.x1, y_ + metrics_.header_height}, palette_.tab_strip);
    for (const Heading& heading : headings) {
      centred_text(rect_.x0 + heading.offset + kCellInset, y_, metrics_.header_height,
                   heading.label, kHeaderSize, theme_.colors.text);
    }
    y_ += metrics_.header_height;
    scene_.stroke_line({rect_.x0, y_}, {rect_.x1, y_}, 1.0,
                       wexo_ui::surface::edge_on(palette_.tab_strip));
    row_index_ = 0;
  }

  // One body row; odd rows are washed. Returns the row's top.
  double row(std::span<const Heading> headings, std::span<const Cell> cells) {
    const double top = y_;
    if (row_index_ % 2 == 1) {
      scene_.fill_rect({rect_.x0, top, rect_.x1, top + metrics_.row_height}, palette_.ink_wash);
    }
    for (std::size_t index = 0; index < cells.size() && index < headings.size(); ++index) {
      if (!cells[index].text.empty()) {
        centred_text(rect_.x0 + headings[index].offset + kCellInset, top, metrics_.row_height,
                     cells[index].text, kCellSize, cells[index].colour);
      }
    }
    y_ += metrics_.row_height;
    ++row_index_;
    return top;
  }

  void end() { y_ += kSectionGap; }

  double row_height() const { return metrics_.row_height; }

 private:
  void centred_text(double left, double top, double height, std::string_view label, double size,
                    Color colour) {
    const wexo_ui::Size measured = text_.measure(label, size);
    scene_.draw_text_run({left, top + (height - measured.height) * 0.5}, label, size, colour);
  }

  wexo_ui::Scene& scene_;
  const wexo_ui::TextRenderer& text_;
  const wexo_ui::Theme& theme_;
  const WorkspacePalette& palette_;
  const wexo_ui::Rect& rect_;
  Metrics metrics_;
  double y_;
  std::size_t row_index_ = 0;
};

constexpr Heading kColumnHeadings[] = {
    {"Name", 0}, {"Type", 200}, {"Null", 360}, {"Default", 430}, {"Key", 510}};
constexpr Heading kKeyHeadings[] = {{"Constraint", 0}, {"Column", 220}, {"References", 360}};
constexpr Heading kIndexHeadings[] = {{"Index", 0}, {"Unique", 240}, {"Columns", 330}};

std::string title_of(const CatalogRelation& relation) {
  std::string title = relation.name + "   (" + std::to_string(relation.columns.size()) + " columns";
  if (relation.row_count.has_value()) {
    title += ", " + row_count_phrase(relation);
  }
  return title + ")";
}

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

void paint_structure_view(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                          const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                          const CatalogRelation& relation, const wexo_ui::Rect& rect) {
  const wexo_ui::ThemeColors& colors = theme.colors;
  const Metrics metrics = measure_metrics(text);
  scene.draw_text_run({rect.x0 + 4.0, rect.y0}, title_of(relation), kTitleSize, colors.text);
  SectionPainter sections(scene, text, theme, palette, rect, metrics,
                          rect.y0 + metrics.title_height);

  sections.begin("COLUMNS", kColumnHeadings);
  for (const CatalogColumn& column : relation.columns) {
    const Cell cells[] = {
        {column.name, colors.text},
        {column.type_name, colors.text_muted},
        column.not_null ? Cell{"NOT NULL", colors.danger} : Cell{"nullable", colors.text_muted},
        {column.default_value.value_or(std::string()), colors.text_muted},
        {column.primary_key ? "PK" : "", colors.warning},
    };
    const double top = sections.row(kColumnHeadings, cells);
    const double chip_top = top + (metrics.row_height - kChipHeight) * 0.5;
    const double chip_left = rect.x1 - kChipFromRight;
    paint_kind_chip(scene, text, theme,
                    {chip_left, chip_top, chip_left + theme.chip_width, chip_top + kChipHeight},
                    column.kind);
  }
  sections.end();

  const bool has_primary_key = std::ranges::any_of(
      relation.columns, [](const CatalogColumn& column) { return column.primary_key; });
  if (has_primary_key || !relation.foreign_keys.empty()) {
    sections.begin("KEYS", kKeyHeadings);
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
    sections.begin("INDEXES", kIndexHeadings);
    for (const CatalogIndex& index : relation.indexes) {
      const Cell cells[] = {
          {index.name, colors.text},
          index.unique ? Cell{"UNIQUE", colors.text} : Cell{std::string(kNone), colors.text_muted},
          {joined(index.columns), colors.text_muted}};
      sections.row(kIndexHeadings, cells);
    }
    sections.end();
  }
}

}  // namespace db_client
