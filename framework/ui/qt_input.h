// Translation of Qt's input events into the seam's InputEvent.
#pragma once

#include <optional>

#include "framework/ui/input.h"

class QEvent;
class QWidget;

namespace wexo_ui {

// The InputEvent for a Qt key press, mouse move/press/release/double-click or wheel
// event, with positions mapped into `window`'s logical coordinates (the event may be
// aimed at one of its child widgets). None for other events and for buttons other than
// the primary and secondary ones.
std::optional<InputEvent> translate_input(const QEvent& event, const QWidget& window);

}  // namespace wexo_ui
