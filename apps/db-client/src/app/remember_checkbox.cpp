/*
 * A remember checkbox whose toggling, tooltip and accessibility states hinge on enabled(), with
 * the disabled reason taken from the keyring availability. draw paints box, tick and label and
 * records the rectangle they cover; tooltip_at and accessibility read that rectangle, so they
 * reflect the last draw.
 */
#include "app/remember_checkbox.h"

#include <algorithm>
#include <array>

#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

constexpr double kBox = 14.0;
constexpr double kLabelSize = 11.5;
constexpr double kGap = 8.0;

}  // namespace

void RememberCheckbox::set_availability(const KeyringAvailability& availability) {
  availability_ = availability;
}

void RememberCheckbox::toggle() {
  // Toggling while disabled does nothing; checked_ keeps its value.
  if (enabled()) {
    checked_ = !checked_;
  }
}

std::string RememberCheckbox::disabled_reason() const {
  switch (availability_.state) {
    case KeyringState::Available:
      return {};
    case KeyringState::Checking:
      return "Checking whether a system keyring is available…";
    case KeyringState::Unavailable:
      // An unavailable keyring reports the reason it came with; a state outside these three falls
      // to the empty return below.
      return availability_.reason;
  }
  return {};
}

void RememberCheckbox::draw(wexo_ui::DrawContext& context, wexo_ui::Point at, bool focused) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const wexo_ui::Size label = context.text.measure(kRememberLabel, kLabelSize);
  // The row is as tall as the taller of the 14 px box and the label, and both are centred in it:
  // with a 16 px label the box sits 1 px down.
  const double height = std::max(kBox, label.height);
  // rect_ spans box, 8 px gap and label width, and stays as drawn until the next draw.
  rect_ = {at.x, at.y, at.x + kBox + kGap + label.width, at.y + height};
  const double box_top = at.y + (height - kBox) / 2;
  const wexo_ui::Rect box{at.x, box_top, at.x + kBox, box_top + kBox};
  const wexo_ui::Color ink = enabled() ? colors.text : colors.text_muted;
  if (checked()) {
    context.scene.fill_rounded_rect(box, 3, colors.accent);
    const wexo_ui::Color tick = wexo_ui::Colors::on_surface(colors.accent).primary;
    // The tick runs inside the 14 px box from (3,7) down to (6,10), then up to (11,4).
    const std::array<wexo_ui::Point, 3> mark = {wexo_ui::Point{box.x0 + 3, box.y0 + 7},
                                                wexo_ui::Point{box.x0 + 6, box.y0 + 10},
                                                wexo_ui::Point{box.x1 - 3, box.y0 + 4}};
    context.scene.stroke_polyline(mark, 2.0, tick);
  } else {
    context.scene.stroke_rect(box, 3, 1.0, enabled() ? colors.text_muted : colors.outline);
  }
  context.text.draw_text(context.scene, {box.x1 + kGap, at.y + (height - label.height) / 2},
                         kRememberLabel, kLabelSize, ink);
  if (focused) {
    // The focus ring is 3 px outside the whole row, so it encloses the label too.
    context.scene.stroke_rect(rect_.grown(3, 3), 4, 2.0, colors.accent);
  }
}

std::optional<std::string> RememberCheckbox::tooltip_at(wexo_ui::Point point) const {
  // Only a disabled checkbox under the point gets a tooltip, and it is the disabled reason.
  if (enabled() || !rect_.contains(point)) {
    return std::nullopt;
  }
  return disabled_reason();
}

wexo_ui::AccessNode RememberCheckbox::accessibility(std::string id, bool focused) const {
  wexo_ui::AccessNode node =
      wexo_ui::AccessNode(std::move(id), wexo_ui::AccessRole::ToggleButton)
          .with_label(std::string(kRememberLabel));
  node.states.checked = checked();
  node.states.focusable = true;
  node.states.focused = focused;
  node.bounds = rect_;
  node.states.disabled = !enabled();
  // A disabled checkbox is no action target and carries its disabled reason as the description.
  node.states.action_target = enabled();
  if (!enabled()) {
    node.description = disabled_reason();
  }
  return node;
}

}  // namespace db_client
