/*
 * Tests Rect containment and corner radii, the Color helpers mix, with_alpha, contrast_ratio and
 * darkened_for_label, and the contrast the light and dark Theme palettes give. Expected colours
 * are written as exact channel values, so each test also fixes how results are rounded. The helper
 * over composites a translucent colour onto a ground so contrast can be measured on what would be
 * shown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

// gtest finds this printer by argument-dependent lookup because it sits in the same namespace as
// Color, and failure messages then show rgba values. Each channel is converted to int so it prints
// as a number.
void PrintTo(const Color& color, std::ostream* out) {
  *out << "rgba(" << int{color.r} << ", " << int{color.g} << ", " << int{color.b} << ", "
       << int{color.a} << ")";
}

namespace {

TEST(RectTest, InsideIsHalfOpen) {
  const Rect rect{10.0, 20.0, 30.0, 40.0};
  struct Case {
    Point point;
    bool inside;
  };
  // Containment is half-open: the left and top edges belong to the rectangle, the right and bottom
  // edges do not.
  const Case cases[] = {
      {{10.0, 20.0}, true},                             // top-left corner belongs to the rectangle
      {{29.999, 39.999}, true}, {{30.0, 25.0}, false},  // right edge does not
      {{15.0, 40.0}, false},                            // bottom edge does not
      {{9.999, 25.0}, false},   {{15.0, 19.999}, false},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(rect.contains(test_case.point), test_case.inside)
        << "(" << test_case.point.x << ", " << test_case.point.y << ")";
  }
  // Adjacent rectangles never both claim their shared edge.
  const Rect right_neighbour{30.0, 20.0, 50.0, 40.0};
  EXPECT_TRUE(right_neighbour.contains({30.0, 25.0}));
  // An empty rect contains no point, not even its own corner.
  EXPECT_FALSE(Rect{}.contains({0.0, 0.0}));
}

TEST(RectTest, RoundedRadiusIsCappedByHalfTheShorterSide) {
  struct Case {
    Rect rect;
    double cap;
    double radius;
  };
  // The radius is the smaller of the cap and half the shorter side: a 100 by 8 bar gets 4, a
  // 3-wide strip gets 1.5, and a zero cap or an empty rect gets 0.
  const Case cases[] = {
      {{0, 0, 100, 40}, 6.0, 6.0}, {{0, 0, 100, 8}, 6.0, 4.0},  // a thin bar becomes a pill
      {{0, 0, 3, 100}, 6.0, 1.5},  {{0, 0, 10, 10}, 0.0, 0.0}, {{0, 0, 0, 0}, 6.0, 0.0},
  };
  for (const Case& test_case : cases) {
    EXPECT_DOUBLE_EQ(rounded_radius(test_case.rect, test_case.cap), test_case.radius);
  }
}

TEST(ColorTest, MixBlendsPerChannelRoundsClampsAndIsOpaque) {
  struct Case {
    Color a;
    Color b;
    double t;
    Color expected;
  };
  const Color surface = Color::rgba(200, 100, 51, 40);
  // Each channel is a + (b - a) t, rounded, with t clamped to the range 0 to 1, a NaN t treated as
  // 0, and an opaque result. For example 51 x 0.9 = 45.9 gives 46, and 100 + (50 - 100) x 0.25 =
  // 87.5 gives 88.
  const Case cases[] = {
      {surface, kBlack, 0.10, Color::rgb(180, 90, 46)},  // 45.9 rounds up
      {surface, kBlack, 0.0, Color::rgb(200, 100, 51)},  // alpha dropped even at t = 0
      {surface, kWhite, 1.0, kWhite},
      {Color::rgb(0, 0, 0), Color::rgb(255, 255, 255), 0.5, Color::rgb(128, 128, 128)},
      {Color::rgb(10, 10, 10), Color::rgb(20, 20, 20), 7.0, Color::rgb(20, 20, 20)},   // t > 1
      {Color::rgb(10, 10, 10), Color::rgb(20, 20, 20), -3.0, Color::rgb(10, 10, 10)},  // t < 0
      {Color::rgb(10, 10, 10), Color::rgb(20, 20, 20), std::nan(""), Color::rgb(10, 10, 10)},
      {Color::rgb(100, 200, 50), Color::rgb(50, 100, 250), 0.25, Color::rgb(88, 175, 100)},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(mix(test_case.a, test_case.b, test_case.t), test_case.expected)
        << "t=" << test_case.t;
  }
}

TEST(ColorTest, WithAlphaReplacesOpacityOnly) {
  EXPECT_EQ(paint::with_alpha(Color::rgba(1, 2, 3, 200), 8), Color::rgba(1, 2, 3, 8));
  // Setting the alpha to 255 yields the same value as rgb, so rgb colours are opaque.
  EXPECT_EQ(paint::with_alpha(Color::rgba(1, 2, 3, 0), 255), Color::rgb(1, 2, 3));
}

TEST(ColorTest, ContrastAndAFillDarkenedForItsLabel) {
  // The ratio ignores argument order, reaches 21 for black against white, and is 1 for equal
  // colours.
  EXPECT_DOUBLE_EQ(contrast_ratio(kWhite, kBlack), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(kBlack, kWhite), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(Color::hex(0x777777), Color::hex(0x777777)), 1.0);
  struct Case {
    Color fill;
    bool changed;
  };
  // The light accent already carries white at 4.5:1; the dark theme's lighter one does not.
  for (const Case c : {Case{Color::hex(0x3A6FD8), false}, Case{Color::hex(0x5B8DEF), true},
                       Case{kWhite, true}}) {
    // Fills that already reach the ratio come back unchanged; darkened fills must end between 4.5
    // and 4.7.
    const Color darker = darkened_for_label(c.fill, kWhite, 4.5);
    EXPECT_GE(contrast_ratio(darker, kWhite), 4.5);
    EXPECT_EQ(darker != c.fill, c.changed);
    if (c.changed) {
      EXPECT_LT(contrast_ratio(darker, kWhite), 4.7) << "darkened no more than needed";
    }
  }
  EXPECT_EQ(darkened_for_label(kBlack, kBlack, 4.5), kBlack) << "black when nothing reaches it";
}

// Composites a translucent colour over an opaque ground, as the screen would.
Color over(Color top, Color ground) {
  // A standard alpha blend rounded per channel: white at alpha 51 (0.2) over black gives 51 in
  // each channel.
  const double alpha = top.a / 255.0;
  auto channel = [&](std::uint8_t t, std::uint8_t g) {
    return static_cast<std::uint8_t>(std::lround(t * alpha + g * (1.0 - alpha)));
  };
  return Color::rgb(channel(top.r, ground.r), channel(top.g, ground.g), channel(top.b, ground.b));
}

TEST(ThemeTest, TextStaysReadableInBothPalettes) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    const ThemeColors& colors = theme.colors;
    // Failures are labelled with the palette they came from.
    SCOPED_TRACE(theme.is_dark ? "dark" : "light");
    // Body text must reach 7:1 on every ground, muted text 4.5:1, and the labels on primary
    // buttons 3:1.
    EXPECT_GE(contrast_ratio(colors.text, colors.background), 7.0);
    EXPECT_GE(contrast_ratio(colors.text, colors.surface), 7.0);
    EXPECT_GE(contrast_ratio(colors.text_muted, colors.background), 4.5);
    EXPECT_GE(contrast_ratio(colors.text, colors.code_surface), 7.0);
    EXPECT_LT(colors.scrim.a, 255) << "the scrim must let the content show through";
    // Primary buttons carry on_surface text on the accent.
    for (const Color fill : {colors.accent, colors.accent_hover, colors.danger}) {
      EXPECT_GE(contrast_ratio(Colors::on_surface(fill).primary, fill), 3.0);
    }
  }
  EXPECT_FALSE(Theme::light().is_dark);
  EXPECT_TRUE(Theme::dark().is_dark);
}

TEST(ThemeTest, OnSurfacePicksTheMoreReadableText) {
  const Color fills[] = {kWhite,
                         kBlack,
                         Color::hex(0x3A6FD8),
                         Color::hex(0xF6F7F9),
                         Color::hex(0x16181C),
                         Color::hex(0xD9A441)};
  for (const Color fill : fills) {
    const OnSurface text = Colors::on_surface(fill);
    // The alternative is white, or the dark text colour when white was chosen; the chosen colour
    // must do at least as well.
    const Color other = text.primary == kWhite ? Color::hex(0x1B2129) : kWhite;
    EXPECT_GE(contrast_ratio(text.primary, fill), contrast_ratio(other, fill));
    // The muted colour is weaker than the primary one but still distinguishable.
    const double muted = contrast_ratio(over(text.muted, fill), fill);
    EXPECT_LT(muted, contrast_ratio(text.primary, fill));
    EXPECT_GE(muted, 2.0);
  }
}

}  // namespace
}  // namespace wexo_ui
