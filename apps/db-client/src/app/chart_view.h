// The Chart tab's body: the current result drawn as the chart it suits (chart_choice), with a
// band of controls above it (the kind, the x column, the series), the hover's exact values,
// the note of what the result left out, and the picture said in words for a screen reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_data.h"
#include "framework/ui/access_node.h"
#include "framework/ui/context_menu.h"
#include "framework/ui/geometry.h"
#include "framework/ui/input.h"
#include "model/query_result.h"

namespace wexo_ui {
struct DrawContext;
}

namespace db_client {

struct WorkspacePalette;

// The band's controls as semantic actions: the four kinds, then the x column and the series
// (each opens a drop-down list of its choices, "db.chart.x:{column}", "db.chart.series:all"
// and "db.chart.series:{column}"), then the two exports, and for a result cut short the chart
// of all its rows.
inline constexpr std::string_view kChartKindActions[] = {"db.chart.kind:line", "db.chart.kind:bars",
                                                         "db.chart.kind:scatter",
                                                         "db.chart.kind:histogram"};
inline constexpr std::string_view kChartXAction = "db.chart.x";
inline constexpr std::string_view kChartSeriesAction = "db.chart.series";
inline constexpr std::string_view kChartPngAction = "db.chart.export-png";
inline constexpr std::string_view kChartSvgAction = "db.chart.export-svg";
inline constexpr std::string_view kChartAllRowsAction = "db.chart.all-rows";

class ChartView {
 public:
  // Follows `result` (none: nothing to chart), read again when `generation` changes. A result
  // with the same columns as before keeps the user's choice; other columns get the chart
  // chosen for them.
  void follow(const QueryResult* result, std::uint64_t generation);
  const std::optional<ChartChoice>& choice() const { return choice_; }
  const ChartData& data() const { return data_; }
  bool truncated() const { return truncated_; }
  std::size_t result_rows() const { return rows_; }
  std::uint64_t generation() const { return generation_; }
  // Shows `data`, the chart of all `rows` rows of the result followed, until the result or
  // the choice changes.
  void show_all_rows(ChartData data, std::uint64_t rows);
  const std::optional<std::uint64_t>& all_rows() const { return all_rows_; }

  // The band's actions; false for an id that is not one, or with nothing to chart.
  bool perform(std::string_view id);
  // The x column's or the series' drop-down list, open over the chart while it is shown; it
  // takes the pointer and the keys first (Up, Down, Enter, Escape).
  bool menu_open() const { return menu_.is_open(); }
  wexo_ui::EventResult menu_event(const wexo_ui::InputEvent& event);

  void paint(wexo_ui::DrawContext& context, const WorkspacePalette& palette,
             const wexo_ui::Rect& area, wexo_ui::Point pointer, bool focused);
  // The action of the control under `point`, as last painted.
  std::optional<std::string_view> control_at(wexo_ui::Point point) const;
  // Left/Right move between the controls, Enter or Space presses the focused one; the action
  // to perform is returned.
  std::optional<std::string_view> key(const wexo_ui::KeyPress& press);
  // Where the chart itself was last painted (the export draws it again at this size).
  const wexo_ui::Rect& plot_area() const { return plot_area_; }
  const wexo_ui::Rect& rect() const { return area_; }
  wexo_ui::AccessNode accessibility(bool focused) const;

 private:
  void rebuild();
  std::vector<std::string_view> control_actions() const;
  std::string control_label(std::string_view action) const;
  // The choices of the x column's or the series' list, the current one ticked.
  struct MenuEntry {
    std::string label;
    std::string action;
    std::vector<std::size_t> columns;  // the x column, or the series
  };
  std::vector<MenuEntry> menu_entries(std::string_view control) const;
  void open_menu(std::string_view control);
  // "first 1,000 rows", or "all 250,000 rows" once every row is drawn.
  std::string rows_note() const;

  const QueryResult* result_ = nullptr;
  std::uint64_t generation_ = 0;
  std::vector<std::string> columns_;
  std::optional<ChartChoice> choice_;
  ChartData data_;
  bool truncated_ = false;
  std::size_t rows_ = 0;
  std::optional<std::uint64_t> all_rows_;  // data_ is of every row, this many
  std::size_t focused_control_ = 0;

  wexo_ui::Rect area_;
  wexo_ui::Rect plot_area_;
  struct Control {
    std::string_view action;
    wexo_ui::Rect rect;
  };
  std::vector<Control> controls_;
  std::optional<std::string> hover_;
  wexo_ui::ContextMenu menu_{"db.chart.menu"};
  std::vector<std::string> menu_actions_;  // the open list's items as semantic actions
  std::string_view menu_control_;          // the control it opened from
};

}  // namespace db_client
