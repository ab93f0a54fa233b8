#include "framework/ui/desktop_theme.h"

#include <QColor>
#include <QGuiApplication>

namespace wexo_ui {

Theme theme_for_palette(const QPalette& palette) {
  // A window ground darker than mid-grey means the desktop runs a dark scheme; this holds
  // for every platform theme, unlike scheme hints that only some platforms report.
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  return window.lightnessF() < 0.5 ? Theme::dark() : Theme::light();
}

Theme desktop_theme() {
  return theme_for_palette(QGuiApplication::palette());
}

}  // namespace wexo_ui
