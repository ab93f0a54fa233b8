// The theme that matches the desktop: dark when the desktop's palette is dark.
#pragma once

#include <QPalette>

#include "framework/ui/theme.h"

namespace wexo_ui {

// Theme::dark() when the palette's window colour is dark, else Theme::light().
Theme theme_for_palette(const QPalette& palette);

// theme_for_palette of the running application's palette. Needs a QGuiApplication.
Theme desktop_theme();

}  // namespace wexo_ui
