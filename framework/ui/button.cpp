#include "framework/ui/button.h"

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace wexo_ui {

namespace {

// Room kept between the label and the button's sides.
constexpr double kLabelPadding = 10.0;

Color fill_of(const Theme& theme, const ButtonStyle& style) {
  const ThemeColors& colors = theme.colors;
  switch (style.variant) {
    case ButtonVariant::Default:
      // The hover wash is the same ink tint every hover fill of the workspace uses.
      return style.hovered ? mix(colors.control, colors.ink, 0.08) : colors.control;
    case ButtonVariant::Primary:
      return style.hovered ? colors.accent_hover : colors.accent;
    case ButtonVariant::Destructive:
      return style.hovered ? mix(colors.danger, kBlack, 0.12) : colors.danger;
  }
  return colors.control;
}

}  // namespace

void Button::paint(DrawContext& context, const Rect& rect, std::string_view label,
                   const ButtonStyle& style) {
  const Theme& theme = context.theme;
  const Color fill = fill_of(theme, style);
  if (style.variant == ButtonVariant::Default) {
    // A quiet fill alone disappears on a card of a similar tone; the hairline keeps its shape.
    surface::card(context.scene, rect, style.corner_radius, fill, theme);
  } else {
    context.scene.fill_rounded_rect(rect, style.corner_radius, fill);
  }
  if (style.focused) {
    const Rect ring = rect.grown(2.0, 2.0);
    context.scene.stroke_rect(ring, rounded_radius(ring, style.corner_radius + 2.0), 2.0,
                              theme.colors.accent);
  }
  const Color label_color = style.variant == ButtonVariant::Default
                                ? theme.colors.text
                                : Colors::on_surface(fill).primary;
  const std::string shown =
      context.text.elide_to_width(label, style.label_size, rect.width() - 2.0 * kLabelPadding);
  const Size size = context.text.measure(shown, style.label_size);
  const Point top_left{rect.x0 + (rect.width() - size.width) * 0.5,
                       rect.y0 + (rect.height() - size.height) * 0.5};
  if (!shown.empty()) {
    context.scene.draw_text_run(top_left, shown, style.label_size, label_color);
  }
}

}  // namespace wexo_ui
