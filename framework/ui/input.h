// Input events as the root widget sees them: positions in logical pixels relative to the
// window's top-left corner, keys by identity (not by the text they would type).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "framework/ui/geometry.h"

namespace wexo_ui {

struct Modifiers {
  bool shift = false;
  // Control on Linux and Windows, Command on macOS: the shortcut modifier.
  bool control = false;
  bool alt = false;
  // The Super/Windows key (Control on macOS).
  bool meta = false;

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class NamedKey : std::uint8_t {
  Character,  // a key with a printable label; see Key::character
  Enter,      // Return and keypad Enter alike
  Escape,
  Tab,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F2,     // the function key that starts editing in place
  Other,  // any key not named here (function keys, media keys, ...)
};

struct Key {
  NamedKey name = NamedKey::Other;
  // For NamedKey::Character: the key's label as a lower-case code point ('n' for N, with
  // or without Shift; ' ' for Space). 0 otherwise.
  char32_t character = 0;

  static Key named(NamedKey name) { return {name, 0}; }
  static Key character_key(char32_t character) { return {NamedKey::Character, character}; }

  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyPress {
  Key key;
  // The text the key would type (UTF-8), empty for keys that type nothing.
  std::string text;
  Modifiers modifiers;
  // True for auto-repeat: the key is held down, this is not a fresh press.
  bool repeat = false;
};

struct PointerMove {
  Point position;
  Modifiers modifiers;
};

enum class PointerButton : std::uint8_t { Primary, Secondary };

struct PointerPress {
  Point position;
  PointerButton button = PointerButton::Primary;
  Modifiers modifiers;
};

struct PointerRelease {
  Point position;
  PointerButton button = PointerButton::Primary;
  Modifiers modifiers;
};

enum class WheelUnit : std::uint8_t { Lines, Pixels };

// Positive y scrolls towards the top of the content (the wheel turned away from the
// user); positive x towards its left edge.
struct Wheel {
  Point position;
  double x = 0.0;
  double y = 0.0;
  WheelUnit unit = WheelUnit::Lines;
  Modifiers modifiers;
};

using InputEvent = std::variant<KeyPress, PointerMove, PointerPress, PointerRelease, Wheel>;

enum class EventResult : std::uint8_t { Ignored, Consumed };

}  // namespace wexo_ui
