/*
 * Derives the workspace palette from the theme's colour roles. Two grounds mix a theme colour
 * towards black, info text mixes text towards info, four colours are theme colours given an alpha
 * value, and two are copied.
 */
#include "palette/workspace_palette.h"

namespace db_client {

WorkspacePalette workspace_palette(const wexo_ui::Theme& theme) {
  using wexo_ui::kBlack;
  using wexo_ui::mix;
  using wexo_ui::paint::with_alpha;
  const wexo_ui::ThemeColors& colors = theme.colors;
  // Designated initializers must follow the struct's declaration order.
  return {
      .tab_strip = mix(colors.surface, kBlack, 0.10),
      .ink_wash = with_alpha(colors.ink, 8),
      .outline = colors.outline,
      .muted_soft = with_alpha(colors.text_muted, 150),
      .info_text = mix(colors.text, colors.info, 0.25),
      .sidebar_ground = mix(colors.background, kBlack, 0.08),
      .background = colors.background,
      .selection = with_alpha(colors.accent, 60),
      .hover = with_alpha(colors.ink, 18),
  };
}

}  // namespace db_client
