#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace wexo_ui {
namespace {

TEST(FixedTextRendererTest, MeasuresCodePointsNotBytes) {
  const FixedTextRenderer renderer;
  struct Case {
    std::string text;
    double size;
    Size expected;
  };
  const Case cases[] = {
      {"Ag", 10.0, {10.0, 12.0}},
      {"", 13.0, {0.0, 15.6}},
      {"caf\u00e9", 10.0, {20.0, 12.0}},          // é is two bytes, one code point
      {"\u2026", 12.0, {6.0, 14.4}},              // three bytes
      {"\xF0\x9F\x98\x80!", 10.0, {10.0, 12.0}},  // four-byte emoji + '!'
      {"a\xFF"
       "b",
       10.0,
       {15.0, 12.0}},                    // an invalid byte counts as one
      {"\xE2\x80", 10.0, {10.0, 12.0}},  // truncated sequence: two invalid bytes
  };
  for (const Case& test_case : cases) {
    const Size measured = renderer.measure(test_case.text, test_case.size);
    EXPECT_DOUBLE_EQ(measured.width, test_case.expected.width) << test_case.text;
    EXPECT_DOUBLE_EQ(measured.height, test_case.expected.height) << test_case.text;
  }
}

TEST(TextRendererTest, ElidesToTheLongestPrefixThatFitsWithAnEllipsis) {
  const FixedTextRenderer renderer;  // 5 px per code point at size 10
  struct Case {
    std::string text;
    double width;
    std::string expected;
  };
  const Case cases[] = {
      {"Hello world", 55.0, "Hello world"},  // exactly fits: unchanged
      {"Hello world", 54.9, "Hello wor\u2026"},
      {"Hello world", 30.0, "Hello\u2026"},
      {"Hello world", 5.0, "\u2026"},
      {"Hello world", 4.9, ""},  // not even the ellipsis fits
      {"", 0.0, ""},
      {"h\u00e9h\u00e9h\u00e9", 20.0, "h\u00e9h\u2026"},  // never splits the two-byte é
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(renderer.elide_to_width(test_case.text, 10.0, test_case.width), test_case.expected)
        << test_case.text << " in " << test_case.width;
  }
}

// A widget like the application's: a ground, a rounded badge, an elided label.
class BadgeWidget final : public Widget {
 public:
  void draw(DrawContext& context) override {
    const ThemeColors& colors = context.theme.colors;
    context.scene.fill_rect(context.viewport, colors.background);
    context.scene.fill_rounded_rect({8, 9, 38, 31}, 5.0, colors.info);
    context.text.draw_text(context.scene, {46, 6}, "Sample \u00b7 chinook", 13.0, colors.text,
                           40.0);
    context.scene.push_layer({0, 0, 50, 50}, 0.5);
    context.text.draw_text(context.scene, {11, 13}, "lite", 10.0, kWhite);
    context.scene.pop_layer();
  }
};

TEST(TextRendererTest, WrapsAtSpacesAndLineFeedsAndCutsOverlongWords) {
  const FixedTextRenderer renderer;  // size 10: 5 per code point
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", 100, {""}},
      {"short", 100, {"short"}},
      {"one two three", 40, {"one two", "three"}},  // "one two" is exactly 35
      {"one two three", 35, {"one two", "three"}},
      {"one two three", 34, {"one", "two", "three"}},
      {"first\nsecond line", 100, {"first", "second line"}},
      {"a\n\nb", 100, {"a", "", "b"}},
      {"abcdefghij", 20, {"abcd", "efgh", "ij"}},
      {"x caf\u00e9\u00e9\u00e9", 20, {"x", "caf\u00e9", "\u00e9\u00e9"}},  // whole code points
      {"abc", 2, {"a", "b", "c"}},  // narrower than one code point: one per line, no loop
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(renderer.wrap_to_width(test_case.text, 10, test_case.width), test_case.expected)
        << test_case.text << " in " << test_case.width;
  }
}

TEST(RecordingSceneTest, SeesTheFillsAndTextsAWidgetPaints) {
  const Theme theme = Theme::light();
  const FixedTextRenderer text;
  RecordingScene scene;
  DrawContext context{scene, text, theme, {0, 0, 300, 40}};
  BadgeWidget widget;
  widget.draw(context);

  const std::vector<FillOp> fills = scene.ops_of<FillOp>();
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_EQ(fills[0].rect, (Rect{0, 0, 300, 40}));
  EXPECT_EQ(fills[0].color, theme.colors.background);

  const std::vector<RoundedFillOp> rounded = scene.ops_of<RoundedFillOp>();
  ASSERT_EQ(rounded.size(), 1U);
  EXPECT_EQ(rounded[0].rect, (Rect{8, 9, 38, 31}));
  EXPECT_DOUBLE_EQ(rounded[0].radius, 5.0);
  EXPECT_EQ(rounded[0].color, theme.colors.info);

  // 40 px at size 13 holds six code points: five of the label and the ellipsis.
  EXPECT_EQ(scene.texts(), (std::vector<std::string>{"Sampl\u2026", "lite"}));
  const TextOp* label = scene.find_text("Sampl\u2026");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->top_left, (Point{46, 6}));
  EXPECT_DOUBLE_EQ(label->size, 13.0);
  EXPECT_EQ(label->color, theme.colors.text);

  ASSERT_EQ(scene.ops().size(), 6U);
  const auto* layer = std::get_if<PushLayerOp>(&scene.ops()[3]);
  ASSERT_NE(layer, nullptr);
  EXPECT_DOUBLE_EQ(layer->opacity, 0.5);
  EXPECT_TRUE(std::holds_alternative<PopLayerOp>(scene.ops()[5]));
  EXPECT_EQ(scene.open_layers(), 0);
}

}  // namespace
}  // namespace wexo_ui
