/*
 * Paints a vertically centred block of a title, the wrapped explanation and a primary button, and
 * turns pointer, key and accessibility activations into a pending request flag. draw measures the
 * whole block first to centre it, then records the button rectangle that handle_event and
 * cursor_shape hit-test. Until the first draw that rectangle is empty, so presses miss.
 */
#include "framework/ui/empty_state.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

namespace {

constexpr double kSideMargin = 24.0;
constexpr double kTitleGap = 8.0;
constexpr double kButtonGap = 20.0;
constexpr double kButtonHeight = 34.0;
constexpr double kButtonMinWidth = 140.0;
constexpr double kButtonLabelPadding = 20.0;

}  // namespace

EmptyState::EmptyState(std::string title, std::string text, std::string button_label,
                       std::string action_name)
    : title_(std::move(title)),
      text_(std::move(text)),
      button_label_(std::move(button_label)),
      action_name_(std::move(action_name)) {}

std::optional<std::string> EmptyState::take_request() {
  // std::exchange reads and clears the flag in one step. Several activations between two calls
  // therefore yield a single request.
  if (!std::exchange(requested_, false)) {
    return std::nullopt;
  }
  return action_name_;
}

void EmptyState::activate() {
  requested_ = true;
}

std::optional<NodeId> EmptyState::build_layout(LayoutTree& tree) {
  node_ = tree.add(Dimension::percent(100), Dimension::percent(100));
  return node_;
}

void EmptyState::apply_layout(const LayoutTree& tree, Point origin) {
  // With no node from build_layout, or a tree that no longer holds it, the previous rect is kept.
  if (!node_.has_value() || node_->index >= tree.size()) {
    return;
  }
  const Point position = tree.absolute_position(*node_);
  rect_ = Rect::from_origin_size({origin.x + position.x, origin.y + position.y},
                                 tree.layout(*node_).size);
}

void EmptyState::draw(DrawContext& context) {
  const TextRenderer& renderer = context.text;
  const ThemeColors& colors = context.theme.colors;
  // The column is at most kTextWidth and never negative: a 300-wide panel gives 300 − 48 = 252.
  const double column_width = std::max(0.0, std::min(kTextWidth, rect_.width() - 2.0 * kSideMargin));
  const std::vector<std::string> lines = renderer.wrap_to_width(text_, kTextSize, column_width);
  const double title_height = renderer.measure(title_, kTitleSize).height;
  // Measuring a fixed sample keeps each line's advance the same, whatever the wrapped lines
  // contain.
  const double line_height = renderer.measure("Ag", kTextSize).height;
  const double block_height = title_height + kTitleGap +
                              line_height * static_cast<double>(lines.size()) + kButtonGap +
                              kButtonHeight;
  const double center_x = rect_.center().x;
  // A block taller than the panel starts at its top instead of rising above it.
  double y = rect_.y0 + std::max(0.0, (rect_.height() - block_height) * 0.5);

  auto draw_centred = [&](std::string_view run, double size, Color color) {
    // The title is not wrapped, and a wrapped line can still exceed the column, so each run is
    // elided to the column width.
    const std::string shown = renderer.elide_to_width(run, size, column_width);
    const Size measured = renderer.measure(shown, size);
    if (!shown.empty()) {
      context.scene.draw_text_run({center_x - measured.width * 0.5, y}, shown, size, color);
    }
  };
  draw_centred(title_, kTitleSize, colors.text);
  y += title_height + kTitleGap;
  for (const std::string& line : lines) {
    draw_centred(line, kTextSize, colors.text_muted);
    y += line_height;
  }
  y += kButtonGap;

  const double label_width = renderer.measure(button_label_, kButtonLabelSize).width;
  // The button is the label plus padding, at least kButtonMinWidth, and no wider than the panel
  // minus margins. For example, a 60-wide label gives max(100, 140) = 140.
  const double button_width = std::min(std::max(label_width + 2.0 * kButtonLabelPadding,
                                                kButtonMinWidth),
                                       std::max(rect_.width() - 2.0 * kSideMargin, 0.0));
  button_rect_ = {center_x - button_width * 0.5, y, center_x + button_width * 0.5,
                  y + kButtonHeight};
  Button::paint(context, button_rect_, button_label_,
                {.variant = ButtonVariant::Primary,
                 .corner_radius = 6.0,
                 .label_size = kButtonLabelSize,
                 .hovered = hovered_,
                 .focused = focused_});
}

EventResult EmptyState::handle_event(const InputEvent& event) {
  if (const auto* move = std::get_if<PointerMove>(&event)) {
    hovered_ = button_rect_.contains(move->position);
    return EventResult::Ignored;
  }
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    if (press->button == PointerButton::Primary && button_rect_.contains(press->position)) {
      focused_ = true;
      activate();
      return EventResult::Consumed;
    }
    // A press elsewhere, or with another pointer button, takes the focus away.
    focused_ = false;
    return EventResult::Ignored;
  }
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    const NamedKey name = key->key.name;
    if (name == NamedKey::Tab) {
      focused_ = !focused_;
      // The Tab that takes focus is consumed; the Tab that drops it is ignored, so the owner can
      // pass focus on.
      return focused_ ? EventResult::Consumed : EventResult::Ignored;
    }
    const bool space = key->key == Key::character_key(' ');
    if (focused_ && (name == NamedKey::Enter || space)) {
      activate();
      return EventResult::Consumed;
    }
  }
  return EventResult::Ignored;
}

std::optional<CursorShape> EmptyState::cursor_shape(Point point) const {
  if (button_rect_.contains(point)) {
    return CursorShape::PointingHand;
  }
  return std::nullopt;
}

std::optional<AccessNode> EmptyState::accessibility() const {
  AccessNode button = AccessNode(action_name_, AccessRole::Button).with_label(button_label_);
  button.states.focusable = true;
  button.states.focused = focused_;
  button.states.action_target = true;
  // An empty rectangle means the button has not been painted yet, so its bounds stay unset.
  if (!button_rect_.is_empty()) {
    button.bounds = button_rect_;
  }
  AccessNode panel =
      AccessNode("", AccessRole::Group).with_label(title_).with_description(text_);
  panel.bounds = rect_;
  return std::move(panel).with_children({std::move(button)});
}

bool EmptyState::perform_action(AccessAction action) {
  if (action != AccessAction::Activate) {
    return false;
  }
  activate();
  return true;
}

bool EmptyState::perform_semantic_action(std::string_view id, const SemanticValue& value) {
  if (id != action_name_) {
    return false;
  }
  if (std::holds_alternative<FocusRequest>(value)) {
    focused_ = true;
  } else {
    // Any semantic value other than a focus request counts as a press.
    activate();
  }
  return true;
}

}  // namespace wexo_ui
