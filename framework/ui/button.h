// Push buttons painted by the widgets that own them. A button is not a widget of its own:
// its owner keeps the rectangle for hit-testing and decides what a click does.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/ui/geometry.h"

namespace wexo_ui {

struct DrawContext;

// Button looks, with stable numeric codes (applications refer to them by code).
enum class ButtonVariant : std::uint8_t {
  Default = 0,      // a secondary action: a quiet control fill
  Primary = 1,      // the one action a view invites: the accent fill
  Destructive = 2,  // an action that destroys data: the danger fill
};

struct ButtonStyle {
  ButtonVariant variant = ButtonVariant::Default;
  double corner_radius = 6.0;  // cap of the corner radius (see rounded_radius)
  double label_size = 12.5;    // font size of the label
  bool hovered = false;        // the pointer is over the button
  bool focused = false;        // the button has the keyboard focus: a focus ring is drawn
};

struct Button {
  // Paints a button filling `rect` with `label` centred in it (elided when it does not fit).
  static void paint(DrawContext& context, const Rect& rect, std::string_view label,
                    const ButtonStyle& style);
};

}  // namespace wexo_ui
