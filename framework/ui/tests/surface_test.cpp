/*
 * Tests the surface drawing helpers through a RecordingScene, which captures operations instead of
 * pixels: the half-pixel inset that edge_outline gives to 1-pixel strokes, the light or dark
 * choice of edge_on, the fill and hairline of a card, and the shadow-only output and readable
 * ground of the shell panel.
 */
#include "framework/ui/surface.h"

#include <gtest/gtest.h>

#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"

namespace wexo_ui {
namespace {

TEST(SurfaceTest, EdgeOutlineKeepsAOnePixelStrokeInsideTheRect) {
  struct Case {
    Rect rect;
    Rect expected;
  };
  // Insetting by half a pixel centres a 1-pixel stroke on the rect's outermost pixels: 0..10
  // becomes 0.5..9.5. The second rect is only one unit tall (2.5..3.5), so both y edges meet at 3.
  const Case cases[] = {
      {{0, 0, 10, 10}, {0.5, 0.5, 9.5, 9.5}},
      {{-4, 2.5, 4, 3.5}, {-3.5, 3, 3.5, 3}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(surface::edge_outline(test_case.rect), test_case.expected);
  }
}

TEST(SurfaceTest, EdgeOnIsASubtleLineOnTheSameSideOfTheGround) {
  const Theme light = Theme::light();
  const Theme dark = Theme::dark();
  // Grounds from both themes, a darkened surface, and the extremes black and white.
  const Color grounds[] = {light.colors.background,
                           light.colors.surface,
                           mix(light.colors.surface, kBlack, 0.10),
                           dark.colors.background,
                           dark.colors.surface,
                           kBlack,
                           kWhite};
  for (const Color ground : grounds) {
    const Color edge = surface::edge_on(ground);
    const double ground_luminance = relative_luminance(ground);
    const double edge_luminance = relative_luminance(edge);
    EXPECT_EQ(edge.a, 255);
    // Grounds with relative luminance below 0.18 must get a lighter edge, all others a darker one,
    // so the edge always moves away from its ground.
    if (ground_luminance < 0.18) {
      EXPECT_GT(edge_luminance, ground_luminance) << "a dark ground gets a lighter edge";
    } else {
      EXPECT_LT(edge_luminance, ground_luminance) << "a light ground gets a darker edge";
    }
  }
}

TEST(SurfaceTest, CardIsARoundedFillWithAnInsetHairline) {
  const Theme theme = Theme::light();
  RecordingScene scene;
  surface::card(scene, {10, 10, 110, 40}, 6.0, theme.colors.control, theme);

  const auto fills = scene.ops_of<RoundedFillOp>();
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_EQ(fills[0].rect, (Rect{10, 10, 110, 40}));
  EXPECT_DOUBLE_EQ(fills[0].radius, 6.0);
  EXPECT_EQ(fills[0].color, theme.colors.control);
  const auto strokes = scene.ops_of<StrokeRectOp>();
  ASSERT_EQ(strokes.size(), 1U);
  // The hairline sits on the card's edge_outline: 10..110 by 10..40, inset by 0.5 on each side.
  EXPECT_EQ(strokes[0].rect, (Rect{10.5, 10.5, 109.5, 39.5}));
  EXPECT_DOUBLE_EQ(strokes[0].width, 1.0);
  EXPECT_EQ(strokes[0].color, theme.colors.outline);
  EXPECT_TRUE(std::holds_alternative<RoundedFillOp>(scene.ops().front())) << "fill first";
}

TEST(SurfaceTest, PanelGroundPaintsOnlyTranslucentShadowAndReturnsAReadableGround) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    RecordingScene scene;
    const Rect panel{100, 100, 340, 240};
    const Color ground = chrome::shell::panel_ground(scene, panel, theme);
    ASSERT_FALSE(scene.ops().empty());
    // Every op panel_ground emits is a rounded fill (checked below); each must be translucent,
    // with its top no higher than the panel's.
    for (const RoundedFillOp& shadow : scene.ops_of<RoundedFillOp>()) {
      EXPECT_LT(shadow.color.a, 255) << "the shadow must not hide what is behind the panel";
      EXPECT_GE(shadow.rect.y1, panel.y1) << "the shadow falls below the panel";
    }
    EXPECT_EQ(scene.ops().size(), scene.ops_of<RoundedFillOp>().size());
    EXPECT_EQ(ground.a, 255);
    // on_surface of the returned ground picks white text exactly in the dark theme, so the
    // ground's lightness matches the theme.
    EXPECT_EQ(Colors::on_surface(ground).primary == kWhite, theme.is_dark);
    EXPECT_EQ(chrome::shell::panel_border(theme), theme.colors.outline);
  }
}

}  // namespace
}  // namespace wexo_ui
