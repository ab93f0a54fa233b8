/*
 * Turns Qt events into the framework's InputEvent for one window. Keys are mapped by identity:
 * named keys go through a switch, and printable keys become lower-cased code points. Pointer
 * positions are mapped from global coordinates into that window. Events and buttons with no
 * counterpart give no event.
 */
#include "framework/ui/qt_input.h"

#include <QChar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace wexo_ui {

namespace {

// Each Qt modifier flag maps one-to-one to a field.
Modifiers to_modifiers(Qt::KeyboardModifiers qt_modifiers) {
  return {.shift = qt_modifiers.testFlag(Qt::ShiftModifier),
          .control = qt_modifiers.testFlag(Qt::ControlModifier),
          .alt = qt_modifiers.testFlag(Qt::AltModifier),
          .meta = qt_modifiers.testFlag(Qt::MetaModifier)};
}

Key to_key(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Key::named(NamedKey::Enter);
    case Qt::Key_Escape:
      return Key::named(NamedKey::Escape);
    case Qt::Key_Tab:
    // Backtab (Shift+Tab) is folded into Tab; the shift modifier still shows the direction.
    case Qt::Key_Backtab:
      return Key::named(NamedKey::Tab);
    case Qt::Key_Backspace:
      return Key::named(NamedKey::Backspace);
    case Qt::Key_Delete:
      return Key::named(NamedKey::Delete);
    case Qt::Key_Left:
      return Key::named(NamedKey::Left);
    case Qt::Key_Right:
      return Key::named(NamedKey::Right);
    case Qt::Key_Up:
      return Key::named(NamedKey::Up);
    case Qt::Key_Down:
      return Key::named(NamedKey::Down);
    case Qt::Key_Home:
      return Key::named(NamedKey::Home);
    case Qt::Key_End:
      return Key::named(NamedKey::End);
    case Qt::Key_PageUp:
      return Key::named(NamedKey::PageUp);
    case Qt::Key_PageDown:
      return Key::named(NamedKey::PageDown);
    case Qt::Key_F2:
      return Key::named(NamedKey::F2);
    default:
      break;
  }
  // Qt codes printable keys by the Unicode value of their (upper-case) label; special keys
  // live at 0x01000000 and above.
  if (qt_key >= Qt::Key_Space && qt_key < 0x01000000) {
    return Key::character_key(QChar::toLower(static_cast<char32_t>(qt_key)));
  }
  return Key::named(NamedKey::Other);
}

std::optional<PointerButton> to_button(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return PointerButton::Primary;
    case Qt::RightButton:
      return PointerButton::Secondary;
    default:
      return std::nullopt;
  }
}

Point window_position(const QPointF& global, const QWidget& window) {
  // Mapping the global position means coordinates are relative to `window` even when the event was
  // delivered to one of its child widgets.
  const QPointF local = window.mapFromGlobal(global);
  return {local.x(), local.y()};
}

}  // namespace

std::optional<InputEvent> translate_input(const QEvent& event, const QWidget& window) {
  switch (event.type()) {
    case QEvent::KeyPress: {
      const auto& key_event = static_cast<const QKeyEvent&>(event);
      // text is empty for keys that type nothing. Key releases reach the default case and give no
      // event.
      return KeyPress{to_key(key_event.key()), key_event.text().toStdString(),
                      to_modifiers(key_event.modifiers()), key_event.isAutoRepeat()};
    }
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      return PointerMove{window_position(mouse.globalPosition(), window),
                         to_modifiers(mouse.modifiers())};
    }
    case QEvent::MouseButtonPress:
    // A double-click event is treated as a plain press, so the second click is not lost.
    case QEvent::MouseButtonDblClick: {
      // Qt delivers the second press of a double click as a double-click event only.
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      const std::optional<PointerButton> button = to_button(mouse.button());
      // Middle and extra buttons give no event.
      if (!button.has_value()) {
        return std::nullopt;
      }
      return PointerPress{window_position(mouse.globalPosition(), window), *button,
                          to_modifiers(mouse.modifiers())};
    }
    case QEvent::MouseButtonRelease: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      // For a release, button() is the button that went up.
      const std::optional<PointerButton> button = to_button(mouse.button());
      if (!button.has_value()) {
        return std::nullopt;
      }
      return PointerRelease{window_position(mouse.globalPosition(), window), *button,
                            to_modifiers(mouse.modifiers())};
    }
    case QEvent::Wheel: {
      const auto& wheel = static_cast<const QWheelEvent&>(event);
      const Point position = window_position(wheel.globalPosition(), window);
      const Modifiers modifiers = to_modifiers(wheel.modifiers());
      // Pixel deltas are preferred when the device reports them; otherwise the angle delta is
      // used. One 120-unit notch becomes 1 line, 240 becomes 2, and a high-resolution wheel's 60
      // becomes 0.5.
      if (!wheel.pixelDelta().isNull()) {
        return Wheel{position, static_cast<double>(wheel.pixelDelta().x()),
                     static_cast<double>(wheel.pixelDelta().y()), WheelUnit::Pixels, modifiers};
      }
      // One notch of a classic wheel is 120 eighths of a degree, one line.
      return Wheel{position, wheel.angleDelta().x() / 120.0, wheel.angleDelta().y() / 120.0,
                   WheelUnit::Lines, modifiers};
    }
    default:
      // Every other event type is ignored.
      return std::nullopt;
  }
}

}  // namespace wexo_ui
