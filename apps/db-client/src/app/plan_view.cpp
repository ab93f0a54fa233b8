/*
 * Shows a query plan either as an indented tree of steps with share bars or as its raw text lines.
 * show() flattens the plan with plan_rows, splits the raw text and resets the cursor and scroll.
 * paint() records area_, body_, row_height_ and the header buttons. scroll_by, handle_key,
 * button_at and accessibility all read those values, so they follow the last paint. The R key or
 * the raw button flips the mode, and the accessibility tree mirrors whichever mode is shown.
 */
#include "app/plan_view.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/paint_helpers.h"
#include "chart/axis_ticks.h"
#include "framework/ui/color.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"
#include "palette/workspace_palette.h"

namespace db_client {

namespace {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::NamedKey;
using wexo_ui::Rect;

constexpr double kHeaderHeight = 34.0;
// Horizontal step per tree depth; a depth-2 node starts 12 + 36 = 48 pixels in from the body's
// left edge.
constexpr double kIndent = 18.0;
// Width of the share bar track, which is placed 70 pixels in from the right to leave room for the
// percentage.
constexpr double kBarWidth = 150.0;
constexpr double kTextSize = 12.5;
constexpr double kFigureSize = 11.5;

std::string measure_name(PlanMeasure measure) {
  switch (measure) {
    case PlanMeasure::Time:
      return "bars: share of the time";
    case PlanMeasure::Cost:
      return "bars: share of the estimated cost";
    case PlanMeasure::None:
      break;
  }
  return "no costs reported";
}

std::string percent(double share) {
  const double value = share * 100.0;
  std::ostringstream out;
  out.precision(value < 10.0 ? 1 : 0);
  out << std::fixed << value << " %";
  return out.str();
}

// std::getline drops each newline, so "a\nb\n" gives two lines and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

// Builds the operation, then the relation and index when present, as in "Index Scan on orders
// using orders_pkey".
std::string plan_node_title(const PlanNode& node) {
  std::string title = node.operation;
  if (!node.relation.empty()) {
    title += " on " + node.relation;
  }
  if (!node.index.empty()) {
    title += " using " + node.index;
  }
  return title;
}

// Known figures are joined with " · ". Loops are added to the actual rows only when reported and
// not 1. An empty result means the node has no figures.
std::string plan_node_figures(const PlanNode& node) {
  std::vector<std::string> parts;
  if (!node.detail.empty()) {
    parts.push_back(node.detail);
  }
  if (node.estimated_rows) {
    parts.push_back("est " + value_label(*node.estimated_rows) + " rows");
  }
  if (node.cost) {
    parts.push_back("cost " + value_label(*node.cost));
  }
  if (node.actual_rows) {
    std::string actual = "actual " + value_label(*node.actual_rows) + " rows";
    if (node.loops && *node.loops != 1.0) {
      actual += " × " + value_label(*node.loops) + " loops";
    }
    parts.push_back(std::move(actual));
  }
  if (node.actual_ms) {
    parts.push_back(value_label(*node.actual_ms) + " ms");
  }
  std::string figures;
  for (const std::string& part : parts) {
    figures += (figures.empty() ? "" : " · ") + part;
  }
  return figures;
}

void PlanView::show(ShownPlan plan) {
  plan_ = std::move(plan);
  rows_ = plan_rows(plan_->root);
  raw_lines_ = split_lines(plan_->raw);
  // A new plan always opens in tree mode, at the top, with the first node selected.
  raw_shown_ = false;
  cursor_ = 0;
  scroll_ = 0.0;
}

void PlanView::toggle_raw() {
  raw_shown_ = !raw_shown_;
  scroll_ = 0.0;
}

std::size_t PlanView::line_count() const {
  return raw_shown_ ? raw_lines_.size() : rows_.rows.size();
}

// Clamps the scroll to [0, content − body height]: 40 lines of 20 pixels in a 300-pixel body allow
// 0 to 500, and content shorter than the body pins it at 0. scroll_by(0) is used to re-clamp after
// sizes change.
void PlanView::scroll_by(double dy) {
  const double content = static_cast<double>(line_count()) * row_height_;
  const double most = std::max(0.0, content - body_.height());
  scroll_ = std::clamp(scroll_ + dy, 0.0, most);
}

void PlanView::keep_cursor_in_view() {
  // Scrolls just enough to show the cursor's row. With 30-pixel rows, a 300-pixel body and scroll
  // 0, cursor 12 (top 360) sets the scroll to 390 − 300 = 90.
  const double top = static_cast<double>(cursor_) * row_height_;
  if (top < scroll_) {
    scroll_ = top;
  } else if (top + row_height_ > scroll_ + body_.height()) {
    scroll_ = top + row_height_ - body_.height();
  }
  scroll_by(0.0);
}

bool PlanView::handle_key(const wexo_ui::KeyPress& press) {
  // Keys with Control, Alt or Meta held, and every key while no plan is shown, are left to the
  // caller.
  if (!plan_ || press.modifiers.control || press.modifiers.alt || press.modifiers.meta) {
    return false;
  }
  // R is matched on the typed text, so either case toggles the mode.
  if (press.text == "r" || press.text == "R") {
    toggle_raw();
    return true;
  }
  // A page is the body height less one row, but never less than one row, so paging keeps one row
  // of overlap.
  const double page = std::max(row_height_, body_.height() - row_height_);
  if (raw_shown_) {
    switch (press.key.name) {
      case NamedKey::Up:
        scroll_by(-row_height_);
        return true;
      case NamedKey::Down:
        scroll_by(row_height_);
        return true;
      case NamedKey::PageUp:
        scroll_by(-page);
        return true;
      case NamedKey::PageDown:
        scroll_by(page);
        return true;
      case NamedKey::Home:
        scroll_by(-scroll_);
        return true;
      case NamedKey::End:
        scroll_by(1e12);
        return true;
      default:
        return false;
    }
  }
  if (rows_.rows.empty()) {
    return false;
  }
  const std::size_t last = rows_.rows.size() - 1;
  // Whole rows per page: a 260-pixel page of 40-pixel rows moves floor(6.5) = 6 rows.
  const auto page_rows = static_cast<std::size_t>(std::max(1.0, std::floor(page / row_height_)));
  switch (press.key.name) {
    case NamedKey::Up:
      // cursor_ is unsigned, so Up and PageUp stop at 0 instead of wrapping.
      cursor_ = cursor_ == 0 ? 0 : cursor_ - 1;
      break;
    case NamedKey::Down:
      cursor_ = std::min(cursor_ + 1, last);
      break;
    case NamedKey::PageUp:
      cursor_ = cursor_ > page_rows ? cursor_ - page_rows : 0;
      break;
    case NamedKey::PageDown:
      cursor_ = std::min(cursor_ + page_rows, last);
      break;
    case NamedKey::Home:
      cursor_ = 0;
      break;
    case NamedKey::End:
      cursor_ = last;
      break;
    default:
      return false;
  }
  keep_cursor_in_view();
  return true;
}

// Hit-tests the buttons recorded by the last paint and returns the action id of the first one that
// contains the point.
std::optional<std::string_view> PlanView::button_at(wexo_ui::Point point) const {
  for (const Button& button : buttons_) {
    if (button.rect.contains(point)) {
      return button.action;
    }
  }
  return std::nullopt;
}

void PlanView::paint(wexo_ui::DrawContext& context, const WorkspacePalette& palette,
                     const Rect& area, wexo_ui::Point pointer, bool focused) {
  area_ = area;
  // Buttons are rebuilt on every paint; without a plan none remain for button_at or accessibility.
  buttons_.clear();
  if (!plan_) {
    return;
  }
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  wexo_ui::Scene& scene = context.scene;
  scene.fill_rect(area, palette.background);

  // The header: what the plan is, and its buttons on the right.
  const Rect header{area.x0, area.y0, area.x1, area.y0 + kHeaderHeight};
  scene.fill_rect(header, palette.ink_wash);
  // Buttons are laid out from the right edge leftward, each 20 pixels wider than its label with
  // 6-pixel gaps. Close ends up rightmost, and right ends at the space left over for the title.
  double right = header.x1 - 6;
  const auto button = [&](std::string_view action, std::string_view label) {
    const wexo_ui::Size size = context.text.measure(label, 12);
    const Rect rect{right - size.width - 20, header.y0 + 5, right, header.y1 - 5};
    const bool lit = rect.contains(pointer);
    wexo_ui::surface::card(scene, rect, 5, lit ? palette.hover : colors.control, context.theme);
    context.text.draw_text(scene, {rect.x0 + 10, centred_y(rect, size.height)}, label, 12,
                           colors.text);
    buttons_.push_back({action, rect});
    right = rect.x0 - 6;
  };
  button(kPlanCloseAction, "Close");
  button(kPlanCopyAction, "Copy plan");
  button(kPlanRawAction, raw_shown_ ? "Plan tree" : "Raw plan");
  const std::string title =
      std::string(plan_->mode == ExplainMode::Analyze ? "Analysed plan" : "Plan") + " · " +
      measure_name(rows_.measure);
  const wexo_ui::Size title_size = context.text.measure(title, 12.5);
  context.text.draw_text(scene, {header.x0 + 10, centred_y(header, title_size.height)}, title, 12.5,
                         colors.text, std::max(0.0, right - header.x0 - 16));

  body_ = Rect{area.x0, header.y1, area.x1, area.y1};
  const double line = context.text.measure("Ag", kTextSize).height;
  // A plan without figures (SQLite's) needs no second line per node.
  const bool figures = std::any_of(rows_.rows.begin(), rows_.rows.end(), [](const PlanRow& row) {
    return !row.flag.empty() || !plan_node_figures(*row.node).empty();
  });
  // Row height comes from the text line. With a 16-pixel line, raw rows are 20 pixels, and tree
  // rows are 46 when any node has figures or a flag, otherwise 30.
  row_height_ = raw_shown_ ? line + 4 : figures ? 2 * line + 14 : line + 14;
  // Re-clamps the scroll, since the row height or body size may differ from the last paint.
  scroll_by(0.0);
  scene.push_layer(body_, 1.0);
  // Drawing starts at the first row cut by the scroll offset and stops once a row starts below the
  // body.
  const auto first = static_cast<std::size_t>(std::floor(scroll_ / row_height_));
  if (raw_shown_) {
    for (std::size_t index = first; index < raw_lines_.size(); ++index) {
      const double y = body_.y0 + 6 + static_cast<double>(index) * row_height_ - scroll_;
      if (y > body_.y1) {
        break;
      }
      context.text.draw_text(scene, {body_.x0 + 10, y}, raw_lines_[index], kTextSize, colors.text,
                             body_.width() - 20);
    }
    scene.pop_layer();
    return;
  }
  const double bar_x0 = body_.x1 - kBarWidth - 70;
  for (std::size_t index = first; index < rows_.rows.size(); ++index) {
    const PlanRow& row = rows_.rows[index];
    const double y = body_.y0 + static_cast<double>(index) * row_height_ - scroll_;
    if (y > body_.y1) {
      break;
    }
    const Rect band{body_.x0, y, body_.x1, y + row_height_};
    // The costliest step gets a translucent danger wash and a 3-pixel stripe; other odd rows are
    // banded.
    if (row.costliest) {
      scene.fill_rect(band, wexo_ui::paint::with_alpha(colors.danger, 36));
      scene.fill_rect({band.x0, band.y0 + 3, band.x0 + 3, band.y1 - 3}, colors.danger);
    } else if (index % 2 == 1) {
      scene.fill_rect(band, palette.ink_wash);
    }
    if (focused && index == cursor_) {
      scene.stroke_rect({band.x0 + 1, band.y0 + 1, band.x1 - 1, band.y1 - 1}, 4, 2, colors.accent);
    }
    const double x = body_.x0 + 12 + kIndent * row.depth;
    // The tree's lines: an elbow from the parent's column to this node.
    if (row.depth > 0) {
      // The elbow runs down from the row's top, 5 pixels right of the parent's column, to the
      // middle of the title line. It then runs across to 3 pixels before this node's text.
      const double elbow_x = x - kIndent + 5;
      scene.stroke_line({elbow_x, y}, {elbow_x, y + 7 + line / 2}, 1, palette.outline);
      scene.stroke_line({elbow_x, y + 7 + line / 2}, {x - 3, y + 7 + line / 2}, 1, palette.outline);
    }
    // The title and figures are clipped 12 pixels short of the bar column.
    const double text_width = std::max(0.0, bar_x0 - x - 12);
    std::string title = plan_node_title(*row.node);
    context.text.draw_text(scene, {x, y + 6}, title, kTextSize, colors.text, text_width);
    double figures_x = x;
    // A flag sits as a chip on the second line, and the figures then start 8 pixels after it.
    if (!row.flag.empty()) {
      const wexo_ui::Size flag = context.text.measure(row.flag, kFigureSize);
      const Rect chip{x, y + 8 + line, x + flag.width + 12, y + 8 + 2 * line};
      scene.fill_rounded_rect(chip, 4, wexo_ui::paint::with_alpha(colors.warning, 60));
      context.text.draw_text(scene, {chip.x0 + 6, centred_y(chip, flag.height)}, row.flag,
                             kFigureSize, colors.text);
      figures_x = chip.x1 + 8;
    }
    context.text.draw_text(scene, {figures_x, y + 8 + line}, plan_node_figures(*row.node),
                           kFigureSize, colors.text_muted, std::max(0.0, bar_x0 - figures_x - 12));
    // Bars appear only when the plan reports time or cost. The share is clamped to [0, 1], and a
    // fill under half a pixel is not drawn.
    if (rows_.measure != PlanMeasure::None) {
      const Rect track{bar_x0, y + row_height_ / 2 - 5, bar_x0 + kBarWidth, y + row_height_ / 2 + 5};
      scene.fill_rounded_rect(track, 3, palette.hover);
      const double filled = std::clamp(row.share, 0.0, 1.0) * kBarWidth;
      if (filled > 0.5) {
        scene.fill_rounded_rect({track.x0, track.y0, track.x0 + filled, track.y1}, 3,
                                row.costliest ? colors.danger : colors.accent);
      }
      const std::string share = percent(row.share);
      const wexo_ui::Size size = context.text.measure(share, kFigureSize);
      context.text.draw_text(scene, {track.x1 + 8, centred_y(band, size.height)}, share,
                             kFigureSize, colors.text_muted);
    }
  }
  scene.pop_layer();
}

AccessNode PlanView::accessibility(bool focused) const {
  // Raw mode is exposed as a region whose value is the raw text; tree mode as a tree with one item
  // per row.
  AccessNode view = AccessNode("db.plan", raw_shown_ ? AccessRole::Region : AccessRole::Tree)
                        .with_label(plan_ && plan_->mode == ExplainMode::Analyze
                                        ? "Analysed query plan"
                                        : "Query plan")
                        .with_description(measure_name(rows_.measure));
  view.bounds = area_;
  view.states.focusable = true;
  view.states.focused = focused;
  if (!plan_) {
    return view;
  }
  for (const Button& button : buttons_) {
    // The third button's label names the mode it switches to, matching the painted "Plan tree" or
    // "Raw plan" text.
    const std::string_view label = button.action == kPlanCloseAction ? "Close plan"
                                   : button.action == kPlanCopyAction ? "Copy plan text"
                                   : raw_shown_                       ? "Show plan tree"
                                                                      : "Show raw plan";
    AccessNode node = AccessNode(std::string(button.action), AccessRole::Button)
                          .with_label(std::string(label));
    node.states.action_target = true;
    node.bounds = button.rect;
    view.children.push_back(std::move(node));
  }
  if (raw_shown_) {
    view.value = plan_->raw;
    return view;
  }
  const auto count = static_cast<std::uint32_t>(rows_.rows.size());
  for (std::size_t index = 0; index < rows_.rows.size(); ++index) {
    const PlanRow& row = rows_.rows[index];
    std::string description = plan_node_figures(*row.node);
    if (rows_.measure != PlanMeasure::None) {
      description += (description.empty() ? "" : " · ") + percent(row.share) + " of the whole";
    }
    if (row.costliest) {
      description += " · the costliest step";
    }
    if (!row.flag.empty()) {
      description += " · " + row.flag;
    }
    AccessNode item = AccessNode("db.plan.node:" + std::to_string(index), AccessRole::TreeItem)
                          .with_label(plan_node_title(*row.node))
                          .with_description(std::move(description));
    // Items are numbered from 1 within the set of all rows, and the cursor row is marked selected.
    item.position_in_set = static_cast<std::uint32_t>(index + 1);
    item.set_size = count;
    item.states.selected = index == cursor_;
    item.states.focused = focused && index == cursor_;
    const double y = body_.y0 + static_cast<double>(index) * row_height_ - scroll_;
    // Bounds are clamped to the body, so rows scrolled out of view collapse to zero height at its
    // top or bottom edge.
    item.bounds = Rect{body_.x0, std::clamp(y, body_.y0, body_.y1),
                       body_.x1, std::clamp(y + row_height_, body_.y0, body_.y1)};
    view.children.push_back(std::move(item));
  }
  return view;
}

}  // namespace db_client
