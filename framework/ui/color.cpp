/*
 * Implements the shared colour rules: mix blends each channel and rounds it, relative_luminance
 * undoes the sRGB curve per channel before weighting, and contrast_ratio and darkened_for_label
 * are built on those two.
 */
#include "framework/ui/color.h"

#include <algorithm>
#include <cmath>

namespace wexo_ui {

namespace {

std::uint8_t mix_channel(std::uint8_t from, std::uint8_t to, double t) {
  // For t in [0, 1] the value stays between the two channels, and the clamp covers any rounding at
  // the ends; for example, from 10 to 250 with t 0.5 gives 130.
  const double value = std::round(from + (static_cast<double>(to) - from) * t);
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

double linear_channel(std::uint8_t channel) {
  const double value = channel / 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

}  // namespace

Color mix(Color a, Color b, double t) {
  // NaN compares false everywhere; treat it as "no blend" rather than letting it through.
  const double weight = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
  return {mix_channel(a.r, b.r, weight), mix_channel(a.g, b.g, weight),
          mix_channel(a.b, b.b, weight), 255};
}

double relative_luminance(Color color) {
  return 0.2126 * linear_channel(color.r) + 0.7152 * linear_channel(color.g) +
         0.0722 * linear_channel(color.b);
}

double contrast_ratio(Color a, Color b) {
  const double first = relative_luminance(a);
  const double second = relative_luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

Color darkened_for_label(Color fill, Color label, double ratio) {
  constexpr int kSteps = 100;
  // Step 0 tests the unchanged fill, so a fill that already passes comes back as it is; 101 trials
  // at most run before black.
  for (int step = 0; step <= kSteps; ++step) {
    const Color darker = mix(fill, kBlack, static_cast<double>(step) / kSteps);
    if (contrast_ratio(darker, label) >= ratio) {
      return darker;
    }
  }
  return mix(fill, kBlack, 1.0);
}

}  // namespace wexo_ui
