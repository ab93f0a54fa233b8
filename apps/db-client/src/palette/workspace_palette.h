// The nine workspace colours derived from the framework theme. Painting computes them once
// per frame, so a theme switch shows on the next frame with nothing cached.
#pragma once

#include "framework/ui/color.h"
#include "framework/ui/theme.h"

namespace db_client {

struct WorkspacePalette {
  wexo_ui::Color tab_strip;       // tab strip and toggle ground: surface darkened by 10 %
  wexo_ui::Color ink_wash;        // faint fills (zebra rows, tracks, header bands): ink at 8
  wexo_ui::Color outline;         // hairlines and borders: the theme's outline
  wexo_ui::Color muted_soft;      // secondary text such as NULL cells: text_muted at 150
  wexo_ui::Color info_text;       // numbers in grids: text tinted 25 % towards info
  wexo_ui::Color sidebar_ground;  // sidebar: background darkened by 8 %
  wexo_ui::Color background;      // window and toolbar bands: the theme's background
  wexo_ui::Color selection;       // selected tab, active profile, selected table: accent at 60
  wexo_ui::Color hover;           // fills under the pointer: ink at 18

  friend bool operator==(const WorkspacePalette&, const WorkspacePalette&) = default;
};

// The palette of `theme`; a pure function of its colour roles.
WorkspacePalette workspace_palette(const wexo_ui::Theme& theme);

}  // namespace db_client
