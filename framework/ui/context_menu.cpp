/*
 * Implements the pop-up menu. place computes one rectangle, rect_, from the anchor and the bounds,
 * and item_rect slices it into fixed-height rows. Hit-testing, painting and the accessibility node
 * all reuse those rows. open_ and highlighted_ are the shared state: opening clears the highlight,
 * pointer moves and arrow keys set it, and click_item closes the menu before running a callback.
 * item_rect yields nothing while the menu is closed, so draw and handle_event check open_ before
 * they dereference a row rectangle.
 */
#include "framework/ui/context_menu.h"

#include <algorithm>
#include <utility>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

namespace {

// Horizontal gap between a row's edges and its label; the label's width limit is the row width
// less twice this.
constexpr double kLabelInset = 12.0;
// The same ink wash the workspace uses for hover fills.
constexpr std::uint8_t kHighlightAlpha = 18;
// The highlight fill is narrowed by this on the left and right only, so it sits inside the panel
// border.
constexpr double kHighlightInset = 4.0;
constexpr double kHighlightRadius = 5.0;

}  // namespace

ContextMenu::ContextMenu(std::string id) : id_(std::move(id)) {}

void ContextMenu::push(std::string label, std::function<void()> on_click) {
  items_.push_back({std::move(label), std::move(on_click)});
}

// The width is kWidth capped by the bounds' width and never negative. The height grows with the
// item count: three items give 2*6 + 3*30 = 102. x0 centres the menu on the anchor but is clamped
// so the right edge stays inside the bounds. The upper clamp limit is raised to bounds.x0 so that
// clamp never gets an upper limit below its lower one.
void ContextMenu::place(const Rect& anchor, const Rect& bounds) {
  const double width = std::min(kWidth, std::max(bounds.width(), 0.0));
  const double height = 2.0 * kPadding + kItemHeight * static_cast<double>(items_.size());
  const double x0 = std::clamp(anchor.center().x - width * 0.5, bounds.x0,
                               std::max(bounds.x0, bounds.x1 - width));
  // The preferred position is just below the anchor: an anchor bottom of 100 puts y0 at 104.
  double y0 = anchor.y1 + kAnchorGap;
  if (y0 + height > bounds.y1) {
    const double above = anchor.y0 - kAnchorGap - height;
    // Above when that fits; otherwise as low as the bounds allow, never above their top.
    y0 = above >= bounds.y0 ? above : std::max(bounds.y0, bounds.y1 - height);
  }
  rect_ = {x0, y0, x0 + width, y0 + height};
}

// The menu is placed before open_ is set, and the highlight is dropped so a choice from an earlier
// opening is not carried over to Enter.
void ContextMenu::open_anchored(const Rect& anchor, const Rect& bounds) {
  place(anchor, bounds);
  open_ = true;
  highlighted_.reset();
}

void ContextMenu::reanchor(const Rect& anchor, const Rect& bounds) {
  if (open_) {
    place(anchor, bounds);
  }
}

void ContextMenu::focus_first_action() {
  if (!items_.empty()) {
    highlighted_ = 0;
  }
}

void ContextMenu::close() {
  open_ = false;
  highlighted_.reset();
}

// Rows are stacked from the top padding. For a menu at y0 = 50, item 2 spans 50 + 6 + 60 = 116 to
// 146. Each row spans the full menu width; the highlight inset is applied only when painting.
std::optional<Rect> ContextMenu::item_rect(std::size_t index) const {
  if (!open_ || index >= items_.size()) {
    return std::nullopt;
  }
  const double y0 = rect_.y0 + kPadding + kItemHeight * static_cast<double>(index);
  return Rect{rect_.x0, y0, rect_.x1, y0 + kItemHeight};
}

// Only the index is checked, not open_, so a semantic action can click an item of a closed menu.
bool ContextMenu::click_item(std::size_t index) {
  if (index >= items_.size()) {
    return false;
  }
  close();
  // Closed first: the callback may reopen the menu or change its items.
  const std::function<void()> on_click = items_[index].on_click;
  if (on_click) {
    on_click();
  }
  return true;
}

// Linear scan of the rows. It dereferences item_rect, so it is reached only while the menu is open
// (handle_event checks open_ first).
std::optional<std::size_t> ContextMenu::item_at(Point point) const {
  for (std::size_t index = 0; index < items_.size(); ++index) {
    if (item_rect(index)->contains(point)) {
      return index;
    }
  }
  return std::nullopt;
}

// Adding count before the modulo keeps the dividend non-negative for a step of -1. Up from item 0
// of 4 gives (0 - 1 + 4) % 4 = 3. With nothing highlighted, Down starts at the first item and Up
// at the last.
void ContextMenu::move_highlight(int step) {
  if (items_.empty()) {
    return;
  }
  const auto count = static_cast<std::ptrdiff_t>(items_.size());
  std::ptrdiff_t next = 0;
  if (highlighted_.has_value()) {
    next = (static_cast<std::ptrdiff_t>(*highlighted_) + step + count) % count;
  } else {
    next = step > 0 ? 0 : count - 1;
  }
  highlighted_ = static_cast<std::size_t>(next);
}

// Paints the panel ground, a 1-pixel border, then each row's optional highlight and its label. The
// label is centred vertically by its measured height and limited to the row width minus both
// insets.
void ContextMenu::draw(DrawContext& context) {
  if (!open_) {
    return;
  }
  const Theme& theme = context.theme;
  const Color ground = chrome::shell::panel_ground(context.scene, rect_, theme);
  context.scene.fill_rounded_rect(rect_, kCornerRadius, ground);
  // The border is stroked on the edge outline of rect_, with a corner radius derived for that
  // outline rather than kCornerRadius itself.
  const Rect edge = surface::edge_outline(rect_);
  context.scene.stroke_rect(edge, rounded_radius(edge, kCornerRadius), 1.0,
                            chrome::shell::panel_border(theme));
  for (std::size_t index = 0; index < items_.size(); ++index) {
    const Rect row = *item_rect(index);
    // Comparing the optional with an index is false when nothing is highlighted.
    if (highlighted_ == index) {
      context.scene.fill_rounded_rect(row.grown(-kHighlightInset, 0.0), kHighlightRadius,
                                      paint::with_alpha(theme.colors.ink, kHighlightAlpha));
    }
    const double width = row.width() - 2.0 * kLabelInset;
    const double height = context.text.measure(items_[index].label, kLabelSize).height;
    context.text.draw_text(context.scene,
                           {row.x0 + kLabelInset, row.y0 + (row.height() - height) * 0.5},
                           items_[index].label, kLabelSize, theme.colors.text, width);
  }
}

// Pointer moves outside the menu are left to others. Inside, the highlight changes only over a
// row, so hovering the padding keeps the previous highlight.
EventResult ContextMenu::handle_event(const InputEvent& event) {
  if (!open_) {
    return EventResult::Ignored;
  }
  if (const auto* move = std::get_if<PointerMove>(&event)) {
    if (!rect_.contains(move->position)) {
      return EventResult::Ignored;
    }
    if (const std::optional<std::size_t> index = item_at(move->position)) {
      highlighted_ = index;
    }
    return EventResult::Consumed;
  }
  // A press outside closes the menu yet returns Ignored, so the widget underneath also gets it. A
  // non-primary press, or a press on the padding, is swallowed without any action.
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    if (!rect_.contains(press->position)) {
      close();
      return EventResult::Ignored;
    }
    const std::optional<std::size_t> index = item_at(press->position);
    if (press->button == PointerButton::Primary && index.has_value()) {
      click_item(*index);
    }
    return EventResult::Consumed;
  }
  // Releases inside are consumed so the release of a clicking press does not reach widgets below.
  if (const auto* release = std::get_if<PointerRelease>(&event)) {
    return rect_.contains(release->position) ? EventResult::Consumed : EventResult::Ignored;
  }
  // Each named key handled here is consumed even when it changes nothing, such as Enter with no
  // highlight; all other keys pass through.
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    switch (key->key.name) {
      case NamedKey::Up:
        move_highlight(-1);
        return EventResult::Consumed;
      case NamedKey::Down:
        move_highlight(1);
        return EventResult::Consumed;
      case NamedKey::Home:
        focus_first_action();
        return EventResult::Consumed;
      case NamedKey::End:
        // End highlights the last item; with no items nothing changes.
        if (!items_.empty()) {
          highlighted_ = items_.size() - 1;
        }
        return EventResult::Consumed;
      case NamedKey::Enter:
        if (highlighted_.has_value()) {
          click_item(*highlighted_);
        }
        return EventResult::Consumed;
      case NamedKey::Escape:
        close();
        return EventResult::Consumed;
      default:
        return EventResult::Ignored;
    }
  }
  return EventResult::Ignored;
}

// Over the open menu the arrow cursor is forced, so a cursor from the widget below does not show
// through; elsewhere the menu expresses no preference.
std::optional<CursorShape> ContextMenu::cursor_shape(Point point) const {
  if (open_ && rect_.contains(point)) {
    return CursorShape::Arrow;
  }
  return std::nullopt;
}

// Item nodes get an empty id and are told apart by position_in_set, which is 1-based (index 0 is
// position 1), together with set_size.
std::optional<AccessNode> ContextMenu::accessibility() const {
  if (!open_) {
    return std::nullopt;
  }
  std::vector<AccessNode> children;
  const auto count = static_cast<std::uint32_t>(items_.size());
  for (std::size_t index = 0; index < items_.size(); ++index) {
    AccessNode item = AccessNode("", AccessRole::MenuItem).with_label(items_[index].label);
    item.position_in_set = static_cast<std::uint32_t>(index + 1);
    item.set_size = count;
    item.bounds = item_rect(index);
    item.states.focusable = true;
    item.states.focused = highlighted_ == index;
    children.push_back(std::move(item));
  }
  AccessNode menu(id_, AccessRole::Menu);
  menu.bounds = rect_;
  return std::move(menu).with_children(std::move(children));
}

}  // namespace wexo_ui
