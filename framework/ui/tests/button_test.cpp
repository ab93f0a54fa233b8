/*
 * Tests Button::paint with no widget or host: each case paints one button into a RecordingScene
 * through a FixedTextRenderer and inspects the recorded operations. The checks cover the fill and
 * label colour of each variant with and without hover, whether an outline stroke is drawn, how the
 * label is centred and elided, and the focus ring. Every number below follows from the fixed text
 * metrics, so each expectation is an exact value.
 */
#include "framework/ui/button.h"

#include <gtest/gtest.h>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace wexo_ui {
namespace {


// Paints a single button through the static Button::paint. FixedTextRenderer makes label widths
// and heights plain arithmetic, so the centring and elision tests can state exact coordinates.
void paint(RecordingScene& scene, const Theme& theme, const Rect& rect, std::string_view label,
           const ButtonStyle& style) {
  FixedTextRenderer text;
  DrawContext context{scene, text, theme, {0, 0, 800, 600}};
  Button::paint(context, rect, label, style);
}

TEST(ButtonTest, VariantsFillAndLabelWithTheirRoles) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    const ThemeColors& colors = theme.colors;
    struct Case {
      const char* name;
      ButtonVariant variant;
      bool hovered;
      Color fill;
      Color label;
      bool outlined;
    };
    // Destructive hover is derived by mixing the danger colour 12% toward black, while Primary
    // hover uses the theme's own accent_hover.
    const Color danger_hover = mix(colors.danger, kBlack, 0.12);
    // Only Default is outlined, so it records exactly one StrokeRectOp, and its hover mixes
    // control 8% toward ink. Primary and Destructive draw no outline, and each takes its label
    // colour from on_surface(fill).primary so the text contrasts with whatever fill it sits on.
    const Case cases[] = {
        {"default", ButtonVariant::Default, false, colors.control, colors.text, true},
        {"default hovered", ButtonVariant::Default, true, mix(colors.control, colors.ink, 0.08),
         colors.text, true},
        {"primary", ButtonVariant::Primary, false, colors.accent,
         Colors::on_surface(colors.accent).primary, false},
        {"primary hovered", ButtonVariant::Primary, true, colors.accent_hover,
         Colors::on_surface(colors.accent_hover).primary, false},
        {"destructive", ButtonVariant::Destructive, false, colors.danger,
         Colors::on_surface(colors.danger).primary, false},
        {"destructive hovered", ButtonVariant::Destructive, true, danger_hover,
         Colors::on_surface(danger_hover).primary, false},
    };
    for (const Case& test_case : cases) {
      RecordingScene scene;
      paint(scene, theme, {100, 50, 188, 82}, "Cancel",
            {.variant = test_case.variant, .corner_radius = 6, .label_size = 12,
             .hovered = test_case.hovered});
      const auto fills = scene.ops_of<RoundedFillOp>();
      ASSERT_EQ(fills.size(), 1U) << test_case.name;
      EXPECT_EQ(fills[0].rect, (Rect{100, 50, 188, 82})) << test_case.name;
      EXPECT_DOUBLE_EQ(fills[0].radius, 6.0) << test_case.name;
      EXPECT_EQ(fills[0].color, test_case.fill) << test_case.name;
      EXPECT_EQ(scene.ops_of<StrokeRectOp>().size(), test_case.outlined ? 1U : 0U)
          << test_case.name;
      const TextOp* label = scene.find_text("Cancel");
      ASSERT_NE(label, nullptr) << test_case.name;
      EXPECT_EQ(label->color, test_case.label) << test_case.name;
      EXPECT_DOUBLE_EQ(label->size, 12.0) << test_case.name;
    }
    // Guards the Default hover case: if this mix returned control unchanged, the hovered and plain
    // cases would pass with identical fills.
    EXPECT_NE(mix(colors.control, colors.ink, 0.08), colors.control) << "hover must show";
  }
}

TEST(ButtonTest, LabelIsCentredAndElidedToTheButton) {
  // Fixed metrics: width 0.5 x size per code point, height 1.2 x size.
  struct Case {
    Rect rect;
    const char* label;
    double size;
    const char* shown;
    Point top_left;
  };
  // Traced for "Cancel" at 12: 6 code points × 6 = 36 wide and 14.4 high in an 88×32 rect give x =
  // 100 + 26 = 126 and y = 50 + 8.8 = 58.8. For "Connect" at 10, each code point is 5 wide, so 20
  // of room fits 4 of them: "Con" plus the ellipsis, centred at x = (40 − 20) / 2 = 10 and y = (20
  // − 12) / 2 = 4.
  const Case cases[] = {
      {{100, 50, 188, 82}, "Cancel", 12, "Cancel", {100 + (88 - 36) / 2.0, 50 + (32 - 14.4) / 2}},
      {{0, 0, 76, 32}, "Run", 12.5, "Run", {(76 - 18.75) / 2, (32 - 15) / 2.0}},
      // 40 wide leaves 20 for the label: four code points at size 10, the ellipsis included.
      {{0, 0, 40, 20}, "Connect", 10, "Con\u2026", {10, 4}},
  };
  for (const Case& test_case : cases) {
    RecordingScene scene;
    paint(scene, Theme::light(), test_case.rect, test_case.label,
          {.label_size = test_case.size});
    const auto texts = scene.ops_of<TextOp>();
    ASSERT_EQ(texts.size(), 1U) << test_case.label;
    EXPECT_EQ(texts[0].text, test_case.shown);
    EXPECT_DOUBLE_EQ(texts[0].top_left.x, test_case.top_left.x) << test_case.label;
    EXPECT_DOUBLE_EQ(texts[0].top_left.y, test_case.top_left.y) << test_case.label;
  }
}

TEST(ButtonTest, FocusedButtonGetsAnAccentRingOutsideItsRect) {
  const Theme theme = Theme::light();
  RecordingScene scene;
  paint(scene, theme, {10, 10, 110, 40}, "Save",
        {.variant = ButtonVariant::Primary, .focused = true});
  const auto strokes = scene.ops_of<StrokeRectOp>();
  ASSERT_EQ(strokes.size(), 1U);
  // The ring lies 2 outside the button's {10, 10, 110, 40} on every side. Primary draws no outline
  // of its own, so this single stroke can only be the ring.
  EXPECT_EQ(strokes[0].rect, (Rect{8, 8, 112, 42}));
  EXPECT_EQ(strokes[0].color, theme.colors.accent);
}

}  // namespace
}  // namespace wexo_ui
