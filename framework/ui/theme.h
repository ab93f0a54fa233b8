// The colour roles and metrics widgets paint with. Each role keeps one use everywhere
// (`danger` for errors and destructive warnings, `accent` for primary buttons, ...), so a
// widget names the role, never a literal colour.
#pragma once

#include "framework/ui/color.h"

namespace wexo_ui {

struct ThemeColors {
  Color background;    // window ground and toolbar bands
  Color surface;       // raised panels and cards
  Color ink;           // the foreground hue used, at low alpha, for washes and hover fills
  Color text;          // primary text
  Color text_muted;    // secondary text
  Color outline;       // hairlines and borders
  Color accent;        // primary buttons, selection
  Color accent_hover;  // primary buttons under the pointer
  Color success;
  Color warning;
  Color danger;
  Color info;
  Color scrim;         // dims content behind overlays; carries its own alpha
  Color control;       // resting fill of secondary controls
  Color code_surface;  // ground of code and SQL boxes
};

struct Theme {
  bool is_dark = false;
  ThemeColors colors;
  // Vertical inset of controls in bars (logical pixels).
  double control_inset = 0.0;
  // Spacing multiplier for dense content: a result grid starts 8 + 20 × density below the
  // editor above it, which clears a divider and a one-line status strip.
  double density = 1.0;
  // Width of a type chip in trees and lists (logical pixels).
  double chip_width = 0.0;
  // Height of the caption above a text input (logical pixels).
  double input_label_height = 0.0;
  // Height of a single-line text input (logical pixels).
  double input_height = 0.0;

  static Theme light();
  static Theme dark();
};

// The two text colours readable on a given fill: `primary` for labels, `muted` for hints.
struct OnSurface {
  Color primary;
  Color muted;
};

struct Colors {
  // Text colours for content drawn on `fill` (its alpha is ignored).
  static OnSurface on_surface(Color fill);
};

}  // namespace wexo_ui
