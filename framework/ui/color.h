// 8-bit sRGB colours with straight (not premultiplied) alpha, and the colour rules every
// painter shares: opacity replacement, channel mixing and readable contrast.
#pragma once

#include <cstdint>

namespace wexo_ui {

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  static constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {red, green, blue, 255};
  }
  static constexpr Color rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                              std::uint8_t alpha) {
    return {red, green, blue, alpha};
  }
  // 0xRRGGBB, opaque.
  static constexpr Color hex(std::uint32_t rgb_value) {
    return {static_cast<std::uint8_t>((rgb_value >> 16) & 0xFF),
            static_cast<std::uint8_t>((rgb_value >> 8) & 0xFF),
            static_cast<std::uint8_t>(rgb_value & 0xFF), 255};
  }

  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kWhite = Color::rgb(255, 255, 255);

// Blends a towards b per channel: round(a + (b - a) * t) with t clamped to [0, 1];
// the result is always opaque, whatever the inputs' alpha.
Color mix(Color a, Color b, double t);

// Relative luminance in [0, 1] (sRGB transfer undone), used to pick readable text.
double relative_luminance(Color color);

// The contrast ratio of two opaque colours, 1 to 21: (lighter + 0.05) / (darker + 0.05) of
// their relative luminances.
double contrast_ratio(Color a, Color b);

// `fill` mixed towards black in steps of 1 % until `label` on it has a contrast ratio of at
// least `ratio` (black itself at most); `fill` unchanged when it already has.
Color darkened_for_label(Color fill, Color label, double ratio);

namespace paint {

// The colour with its opacity replaced by alpha / 255.
constexpr Color with_alpha(Color color, std::uint8_t alpha) {
  return {color.r, color.g, color.b, alpha};
}

}  // namespace paint

}  // namespace wexo_ui
