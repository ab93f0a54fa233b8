/*
 * Converts a pixel size into the fractional point size QFont takes, using the device's logical
 * DPI, or the primary screen's.
 */
#include "framework/ui/detail/qt_font.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

namespace wexo_ui::detail {

double logical_dpi(const QPaintDevice* device) {
  if (device != nullptr) {
    return device->logicalDpiY();
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

QFont text_font(double size, const QPaintDevice* device) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // At 96 DPI, 13 pixels give 13 × 72 / 96 = 9.75 points.
  font.setPointSizeF(size * 72.0 / logical_dpi(device));
  return font;
}

}  // namespace wexo_ui::detail
