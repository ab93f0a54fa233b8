/*
 * Default widget measurement, worked out per axis: the caller's known length, else a definite
 * available amount, else zero.
 */
#include "framework/ui/widget.h"

namespace wexo_ui {

namespace {

double measured_axis(const std::optional<double>& known, const AvailableSpace& available) {
  if (known.has_value()) {
    return *known;
  }
  // MinContent and MaxContent carry no amount, so an unknown width under max_content() measures 0.
  return available.kind == AvailableSpace::Kind::Definite ? available.amount : 0.0;
}

}  // namespace

Size Widget::measure(const MeasureRequest& request) const {
  return {measured_axis(request.known_width, request.available_width),
          measured_axis(request.known_height, request.available_height)};
}

}  // namespace wexo_ui
