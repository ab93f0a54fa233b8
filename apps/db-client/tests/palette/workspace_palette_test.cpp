/*
 * Tests that workspace_palette derives each entry from one theme role, either copied as is, given
 * a fixed alpha, or mixed towards black or another role. It uses a probe theme whose values make
 * every mix land on whole channel values. The PrintTo overload in wexo_ui lets gtest print a
 * mismatched Color as rgba(r, g, b, a).
 */
#include "palette/workspace_palette.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace wexo_ui {
// int{} widens each channel so it prints as a number.
void PrintTo(const Color& color, std::ostream* out) {
  *out << "rgba(" << int{color.r} << ", " << int{color.g} << ", " << int{color.b} << ", "
       << int{color.a} << ")";
}
}  // namespace wexo_ui

namespace db_client {
namespace {

using wexo_ui::Color;

// Role colours picked so that every derivation lands on whole channel values, and with
// alphas other than 255 so a derivation that keeps the input's alpha shows up.
wexo_ui::Theme probe_theme() {
  // Starting from the light theme keeps every role not set below at its light value.
  wexo_ui::Theme theme = wexo_ui::Theme::light();
  theme.colors.surface = Color::rgba(200, 100, 50, 90);
  theme.colors.background = Color::rgba(100, 50, 25, 255);
  theme.colors.ink = Color::rgba(10, 20, 30, 40);
  theme.colors.outline = Color::rgba(1, 2, 3, 4);
  theme.colors.text_muted = Color::rgba(70, 80, 90, 255);
  theme.colors.text = Color::rgba(0, 0, 0, 255);
  theme.colors.info = Color::rgba(200, 100, 40, 120);
  theme.colors.accent = Color::rgba(5, 6, 7, 255);
  return theme;
}

TEST(WorkspacePalette, EachEntryIsDerivedFromItsRole) {
  const WorkspacePalette palette = workspace_palette(probe_theme());
  struct Case {
    std::string entry;
    Color actual;
    Color expected;
  };
  // Worked cases: tab_strip takes surface (200, 100, 50) 10 % towards black, giving (180, 90, 45),
  // with alpha 255 even though the input's alpha is 90. info_text moves text (0, 0, 0) a quarter
  // of the way to info (200, 100, 40), giving (50, 25, 10). sidebar_ground takes 92 % of (100, 50,
  // 25), giving (92, 46, 23).
  for (const Case& test_case : std::vector<Case>{
           {"tab_strip: surface mixed 10 % towards black, opaque", palette.tab_strip,
            Color::rgba(180, 90, 45, 255)},
           {"ink_wash: ink at 8", palette.ink_wash, Color::rgba(10, 20, 30, 8)},
           {"outline: as is", palette.outline, Color::rgba(1, 2, 3, 4)},
           {"muted_soft: text_muted at 150", palette.muted_soft, Color::rgba(70, 80, 90, 150)},
           {"info_text: text mixed 25 % towards info, opaque", palette.info_text,
            Color::rgba(50, 25, 10, 255)},
           {"sidebar_ground: background mixed 8 % towards black", palette.sidebar_ground,
            Color::rgba(92, 46, 23, 255)},
           {"background: as is", palette.background, Color::rgba(100, 50, 25, 255)},
           {"selection: accent at 60", palette.selection, Color::rgba(5, 6, 7, 60)},
           {"hover: ink at 18", palette.hover, Color::rgba(10, 20, 30, 18)},
       }) {
    EXPECT_EQ(test_case.actual, test_case.expected) << test_case.entry;
  }
}

// Shows the palette is computed from the theme passed in: background copies through for both
// themes, and tab_strip differs between light and dark.
TEST(WorkspacePalette, FollowsTheThemeItIsGiven) {
  const wexo_ui::Theme light = wexo_ui::Theme::light();
  const wexo_ui::Theme dark = wexo_ui::Theme::dark();
  EXPECT_EQ(workspace_palette(light).background, light.colors.background);
  EXPECT_EQ(workspace_palette(dark).background, dark.colors.background);
  EXPECT_NE(workspace_palette(light).tab_strip, workspace_palette(dark).tab_strip);
}

}  // namespace
}  // namespace db_client
