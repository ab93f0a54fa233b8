/*
 * Draws one query result as a chart with a band of controls above it and turns those controls into
 * actions. follow picks up a new result and chooses a chart when its columns change; rebuild turns
 * the result and the current choice into drawable data, and show_all_rows swaps in data read from
 * every row until the next rebuild. paint lays out the band and plot and records their rectangles,
 * which control_at, open_menu, key and accessibility read afterwards, so they reflect the last
 * paint. Clicks, keys and menu items all arrive as string ids through perform, including the ids
 * menu_entries builds for the X and Series menus.
 */
#include "app/chart_view.h"

#include <algorithm>

#include "app/paint_helpers.h"
#include "chart/chart_choice.h"
#include "chart/chart_paint.h"
#include "chart/chart_stream.h"
#include "chart/chart_words.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"
#include "model/count_text.h"
#include "palette/workspace_palette.h"

namespace db_client {

namespace {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::NamedKey;
using wexo_ui::Rect;

constexpr double kBandHeight = 40.0;
// Same order as kChartKindActions and the names in control_label; an index into one is an index
// into the others.
constexpr ChartKind kKinds[] = {ChartKind::Line, ChartKind::Bars, ChartKind::Scatter,
                                ChartKind::Histogram};

// Indices of the columns whose role is Number, in column order.
std::vector<std::size_t> number_columns(const QueryResult& result) {
  const std::vector<ColumnRole> roles = column_roles(result);
  std::vector<std::size_t> numbers;
  for (std::size_t column = 0; column < roles.size(); ++column) {
    if (roles[column] == ColumnRole::Number) {
      numbers.push_back(column);
    }
  }
  return numbers;
}

}  // namespace

// A repeat of the same result and generation changes nothing. A new result with the same columns
// keeps the user's kind, X and series; changed columns, or no choice yet, choose afresh. A null
// result clears everything.
void ChartView::follow(const QueryResult* result, std::uint64_t generation) {
  if (result == result_ && generation == generation_) {
    return;
  }
  result_ = result;
  generation_ = generation;
  menu_.close();
  if (result == nullptr) {
    choice_.reset();
    columns_.clear();
    data_ = {};
    all_rows_.reset();
    return;
  }
  if (result->columns != columns_ || !choice_) {
    columns_ = result->columns;
    choice_ = choose_chart(*result);
  }
  truncated_ = result->truncated;
  rows_ = result->rows.size();
  rebuild();
}

// Every rebuild drops the all-rows data, so changing kind or column after charting all rows
// returns to the loaded rows and brings back "Chart all rows".
void ChartView::rebuild() {
  data_ = result_ != nullptr && choice_ ? chart_data(*result_, *choice_) : ChartData{};
  all_rows_.reset();
}

// Kept until the next rebuild; the row count feeds rows_note.
void ChartView::show_all_rows(ChartData data, std::uint64_t rows) {
  data_ = std::move(data);
  all_rows_ = rows;
}

// Menu entry ids are recomputed from the current choice, so an id only matches while its entry is
// still offered.
bool ChartView::perform(std::string_view id) {
  if (result_ == nullptr || !choice_) {
    return false;
  }
  for (std::size_t index = 0; index < std::size(kKinds); ++index) {
    if (id == kChartKindActions[index]) {
      choice_->kind = kKinds[index];
      rebuild();
      return true;
    }
  }
  if (id == kChartXAction || id == kChartSeriesAction) {
    open_menu(id);
    return true;
  }
  for (const MenuEntry& entry : menu_entries(kChartXAction)) {
    if (id == entry.action) {
      // X entries always hold exactly one column.
      choice_->x_column = entry.columns.front();
      rebuild();
      return true;
    }
  }
  for (const MenuEntry& entry : menu_entries(kChartSeriesAction)) {
    if (id == entry.action) {
      choice_->series = entry.columns;
      rebuild();
      return true;
    }
  }
  return false;
}

// Ids are the control's action followed by ":" and a column index, or ":all" for the combined
// series; the chosen entry gets a check mark and the others are padded to line up.
std::vector<ChartView::MenuEntry> ChartView::menu_entries(std::string_view control) const {
  std::vector<MenuEntry> entries;
  const auto mark = [](bool chosen, const std::string& name) {
    return (chosen ? "✓ " : "    ") + name;
  };
  if (control == kChartXAction) {
    // Any column that is not drawn as a series.
    for (std::size_t column = 0; column < columns_.size(); ++column) {
      if (std::find(choice_->series.begin(), choice_->series.end(), column) ==
          choice_->series.end()) {
        entries.push_back({mark(column == choice_->x_column, columns_[column]),
                           std::string(kChartXAction) + ":" + std::to_string(column),
                           {column}});
      }
    }
    return entries;
  }
  // All the numbers together, then each alone.
  std::vector<std::size_t> numbers = number_columns(*result_);
  // The X column never counts as a series, and "All" is only offered when more than one number
  // column remains: numbers {1, 2, 3} with X on 1 give "All: b, c", then b and c alone.
  std::erase(numbers, choice_->x_column);
  if (numbers.size() > 1) {
    std::string names;
    for (const std::size_t column : numbers) {
      names += (names.empty() ? "" : ", ") + columns_[column];
    }
    entries.push_back({mark(choice_->series == numbers, "All: " + names),
                       std::string(kChartSeriesAction) + ":all", numbers});
  }
  for (const std::size_t column : numbers) {
    entries.push_back({mark(choice_->series == std::vector<std::size_t>{column}, columns_[column]),
                       std::string(kChartSeriesAction) + ":" + std::to_string(column),
                       {column}});
  }
  return entries;
}

// Nothing opens if the control was absent in the last paint. The menu is built afresh each time;
// menu_actions_ runs parallel to its items so accessibility can give them their ids.
void ChartView::open_menu(std::string_view control) {
  const auto shown = std::find_if(controls_.begin(), controls_.end(),
                                  [&](const Control& each) { return each.action == control; });
  if (shown == controls_.end()) {
    return;
  }
  menu_ = wexo_ui::ContextMenu{"db.chart.menu"};
  menu_actions_.clear();
  for (MenuEntry& entry : menu_entries(control)) {
    // The view is never moved once the workspace is built, so the items may point back at it.
    menu_.push(std::move(entry.label), [this, action = entry.action] { perform(action); });
    menu_actions_.push_back(std::move(entry.action));
  }
  menu_control_ = shown->action;
  menu_.open_anchored(shown->rect, area_);
}

wexo_ui::EventResult ChartView::menu_event(const wexo_ui::InputEvent& event) {
  return menu_.is_open() ? menu_.handle_event(event) : wexo_ui::EventResult::Ignored;
}

// Order: the four kinds, X, Series, PNG, SVG, then "Chart all rows" only while the result is
// truncated and all rows are not yet shown. paint places its group gaps by these positions.
std::vector<std::string_view> ChartView::control_actions() const {
  std::vector<std::string_view> actions(std::begin(kChartKindActions), std::end(kChartKindActions));
  actions.insert(actions.end(), {kChartXAction, kChartSeriesAction, kChartPngAction, kChartSvgAction});
  if (truncated_ && !all_rows_) {
    actions.push_back(kChartAllRowsAction);
  }
  return actions;
}

std::string ChartView::control_label(std::string_view action) const {
  for (std::size_t index = 0; index < std::size(kKinds); ++index) {
    if (action == kChartKindActions[index]) {
      static constexpr const char* kNames[] = {"Line", "Bars", "Scatter", "Histogram"};
      return kNames[index];
    }
  }
  if (action == kChartXAction) {
    // A dash when there is no choice or X is out of range.
    return "X: " + (choice_ && choice_->x_column < columns_.size() ? columns_[choice_->x_column]
                                                                   : std::string("—"));
  }
  if (action == kChartSeriesAction) {
    std::string names;
    // Names come from the built data, not the choice, so the label shows what is actually drawn.
    for (const ChartSeries& series : data_.series) {
      names += (names.empty() ? "" : ", ") + series.name;
    }
    return "Series: " + (names.empty() ? std::string("—") : names);
  }
  if (action == kChartAllRowsAction) {
    return "Chart all rows";
  }
  // Any other action is labelled as an export.
  return action == kChartPngAction ? "PNG" : "SVG";
}

// Controls, plot area and hover are cleared each paint and rebuilt below, so they always describe
// this frame.
void ChartView::paint(wexo_ui::DrawContext& context, const WorkspacePalette& palette,
                      const Rect& area, wexo_ui::Point pointer, bool focused) {
  area_ = area;
  controls_.clear();
  plot_area_ = {};
  hover_.reset();
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  wexo_ui::Scene& scene = context.scene;
  scene.fill_rect(area, palette.background);
  if (!choice_) {
    const std::string empty = result_ == nullptr
                                  ? "Run a query, or open a table, to chart its rows"
                                  : "Nothing to chart: the result has no column of numbers";
    const wexo_ui::Size size = context.text.measure(empty, 13);
    context.text.draw_text(scene, {area.x0 + (area.width() - size.width) / 2,
                                   area.y0 + (area.height() - size.height) / 2},
                           empty, 13, colors.text_muted);
    return;
  }

  // The band: the kinds as one segmented row, then the columns, then the exports; the
  // truncation note on the right.
  const Rect band{area.x0, area.y0, area.x1, area.y0 + kBandHeight};
  double x = band.x0 + 4;
  const std::vector<std::string_view> actions = control_actions();
  for (std::size_t index = 0; index < actions.size(); ++index) {
    const std::string label = control_label(actions[index]);
    const wexo_ui::Size size = context.text.measure(label, 12.5);
    // Padding of 22 around the text, capped at 260, with the label clipped to fit; e.g. text 80
    // wide gives a 102-wide control.
    const double width = std::min(size.width + 22, 260.0);
    // Gaps go before X (index 4), before PNG (index 6) and before "Chart all rows".
    if (index == std::size(kKinds) || index == std::size(kKinds) + 2 ||
        actions[index] == kChartAllRowsAction) {
      x += 10;  // a gap between the groups
    }
    const Rect rect{x, band.y0 + 6, x + width, band.y1 - 6};
    const bool chosen = index < std::size(kKinds) && kKinds[index] == choice_->kind;
    const bool lit = rect.contains(pointer);
    wexo_ui::surface::card(scene, rect, 5,
                           chosen ? palette.selection : lit ? palette.hover : colors.control,
                           context.theme);
    context.text.draw_text(scene, {rect.x0 + 11, centred_y(rect, size.height)}, label, 12.5,
                           colors.text, width - 22);
    if (focused && index == focused_control_) {
      scene.stroke_rect(rect.grown(2, 2), 7, 2, colors.accent);
    }
    controls_.push_back({actions[index], rect});
    x = rect.x1 + 4;
  }
  if (truncated_ || all_rows_) {
    const std::string note = rows_note();
    const wexo_ui::Size size = context.text.measure(note, 12);
    // The note is drawn only when it fits right of the last control with a 16-pixel margin.
    if (x + 16 + size.width < band.x1 - 8) {
      context.text.draw_text(scene, {band.x1 - 8 - size.width, centred_y(band, size.height)}, note,
                             12, all_rows_ ? colors.text_muted : colors.warning);
    }
  }

  plot_area_ = Rect{area.x0 + 4, band.y1 + 4, area.x1 - 4, area.y1 - 4};
  paint_chart(scene, context.text, context.theme, plot_area_, data_);
  if (plot_area_.contains(pointer)) {
    hover_ = hovered_value(data_, context.text, plot_area_, pointer);
  }
  if (hover_ && !menu_.is_open()) {
    const wexo_ui::Size size = context.text.measure(*hover_, 12);
    // The tip flips to the pointer's left when it would run past the plot's right edge.
    double left = pointer.x + 14;
    if (left + size.width + 16 > plot_area_.x1) {
      left = pointer.x - 14 - size.width - 16;
    }
    const Rect tip{left, pointer.y - size.height - 18, left + size.width + 16, pointer.y - 6};
    paint_panel(context, tip, 5);
    context.text.draw_text(scene, {tip.x0 + 8, centred_y(tip, size.height)}, *hover_, 12,
                           colors.text);
  }
  // The menu follows its control's new rectangle each frame and closes if that control is no
  // longer painted.
  if (menu_.is_open()) {
    const auto shown = std::find_if(controls_.begin(), controls_.end(),
                                    [&](const Control& each) { return each.action == menu_control_; });
    if (shown == controls_.end()) {
      menu_.close();
    } else {
      menu_.reanchor(shown->rect, area_);
      menu_.draw(context);
    }
  }
}

// Reads "first N rows" for loaded rows, or "all N rows", plus the sample size when the drawn
// points were sampled.
std::string ChartView::rows_note() const {
  if (!all_rows_) {
    return "first " + grouped_count(rows_) + " rows";
  }
  std::string note = "all " + grouped_count(*all_rows_) + " rows";
  if (data_.sampled_from > 0) {
    note += ", a sample of " + grouped_count(kScatterSample) + " points drawn";
  }
  return note;
}

std::optional<std::string_view> ChartView::control_at(wexo_ui::Point point) const {
  for (std::size_t index = 0; index < controls_.size(); ++index) {
    if (controls_[index].rect.contains(point)) {
      return controls_[index].action;
    }
  }
  return std::nullopt;
}

// Only plain keys count. An empty string_view means handled with no action to run; nullopt means
// not handled. Enter or Space activates the focused control, clamped to the last one because the
// list shrinks when "Chart all rows" disappears; Left and Right wrap, so Left from the first
// control lands on the last.
std::optional<std::string_view> ChartView::key(const wexo_ui::KeyPress& press) {
  if (!choice_ || press.modifiers.control || press.modifiers.alt || press.modifiers.meta) {
    return std::nullopt;
  }
  const std::vector<std::string_view> actions = control_actions();
  if (press.key == wexo_ui::Key::named(NamedKey::Enter) ||
      press.key == wexo_ui::Key::character_key(U' ')) {
    const std::string_view action = actions[std::min(focused_control_, actions.size() - 1)];
    if (action == kChartXAction || action == kChartSeriesAction) {
      // Opened from the keyboard: the first choice is lit, so Up, Down and Enter pick.
      open_menu(action);
      menu_.focus_first_action();
      return std::string_view();
    }
    return action;
  }
  if (press.key == wexo_ui::Key::named(NamedKey::Left)) {
    focused_control_ = (focused_control_ + actions.size() - 1) % actions.size();
    return std::string_view();
  }
  if (press.key == wexo_ui::Key::named(NamedKey::Right)) {
    focused_control_ = (focused_control_ + 1) % actions.size();
    return std::string_view();
  }
  return std::nullopt;
}

// A region whose description tells the chart in words and whose value is the hovered values; its
// children are the controls from the last paint, the kinds as radio buttons.
AccessNode ChartView::accessibility(bool focused) const {
  AccessNode chart = AccessNode("db.chart", AccessRole::Region)
                         .with_label(choice_ ? chart_kind_name(choice_->kind) : "Chart");
  chart.bounds = area_;
  chart.states.focusable = true;
  chart.states.focused = focused;
  if (!choice_) {
    chart.description = result_ == nullptr ? "No result to chart"
                                           : "The result has no column of numbers to chart";
    return chart;
  }
  std::string words = chart_description(data_);
  if (all_rows_) {
    words += "; " + rows_note();
  } else if (truncated_) {
    words += "; the first " + grouped_count(rows_) + " rows of a longer result";
  }
  chart.description = std::move(words);
  // The exact values under the pointer, as the hover shows them.
  if (hover_) {
    chart.value = *hover_;
  }
  for (std::size_t index = 0; index < controls_.size(); ++index) {
    const Control& control = controls_[index];
    const bool kind = index < std::size(kKinds);
    std::string label = control_label(control.action);
    if (control.action == kChartPngAction || control.action == kChartSvgAction) {
      label = "Export chart as " + label;
    }
    AccessNode node = AccessNode(std::string(control.action),
                                 kind ? AccessRole::RadioButton : AccessRole::Button)
                          .with_label(std::move(label));
    node.states.action_target = true;
    node.states.checked = kind && kKinds[index] == choice_->kind;
    node.states.focused = focused && index == focused_control_;
    node.states.expandable = control.action == kChartXAction || control.action == kChartSeriesAction;
    node.states.expanded = menu_.is_open() && control.action == menu_control_;
    node.bounds = control.rect;
    chart.children.push_back(std::move(node));
  }
  // Menu items take the ids from menu_actions_, so choosing one through accessibility runs the
  // same action id as a click.
  if (std::optional<AccessNode> menu = menu_.accessibility()) {
    for (std::size_t index = 0; index < menu_actions_.size() && index < menu->children.size();
         ++index) {
      AccessNode& item = menu->children[index];
      item.id = menu_actions_[index];
      item.bounds = menu_.item_rect(index);
      item.states.action_target = true;
    }
    chart.children.push_back(std::move(*menu));
  }
  return chart;
}

}  // namespace db_client
