// The one font description both the Qt scene and the Qt text renderer use, so what is
// measured is what is painted.
#pragma once

#include <QFont>

class QPaintDevice;

namespace wexo_ui::detail {

// The UI font whose em size is `size` logical pixels on `device` (the primary screen when
// `device` is null). QFont only takes fractional sizes in points, hence the device's DPI.
QFont text_font(double size, const QPaintDevice* device);

// Logical dots per inch of `device`, or of the primary screen when it is null.
double logical_dpi(const QPaintDevice* device);

}  // namespace wexo_ui::detail
