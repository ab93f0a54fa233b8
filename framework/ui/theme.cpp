#include "framework/ui/theme.h"

namespace wexo_ui {

namespace {

// Shared by both palettes so a later change of look touches one place.
void set_metrics(Theme& theme) {
  theme.control_inset = 6.0;
  theme.density = 1.4;
  theme.chip_width = 18.0;
  theme.input_label_height = 18.0;
  theme.input_height = 32.0;
}

}  // namespace

// Calm, low-contrast grounds with one blue accent; status hues are muted enough to sit
// next to each other in a list without shouting.
Theme Theme::light() {
  Theme theme;
  theme.is_dark = false;
  theme.colors = {
      .background = Color::hex(0xF6F7F9),
      .surface = Color::hex(0xFFFFFF),
      .ink = Color::hex(0x1B2129),
      .text = Color::hex(0x1F2430),
      .text_muted = Color::hex(0x5F6B7A),
      .outline = Color::hex(0xD9DEE5),
      .accent = Color::hex(0x3A6FD8),
      .accent_hover = Color::hex(0x2F5EC0),
      .success = Color::hex(0x2E8B57),
      .warning = Color::hex(0xC07F1A),
      .danger = Color::hex(0xC93C3C),
      .info = Color::hex(0x2A8BB0),
      .scrim = Color::rgba(16, 20, 26, 102),
      .control = Color::hex(0xECEFF3),
      .code_surface = Color::hex(0xF1F3F6),
  };
  set_metrics(theme);
  return theme;
}

Theme Theme::dark() {
  Theme theme;
  theme.is_dark = true;
  theme.colors = {
      .background = Color::hex(0x16181C),
      .surface = Color::hex(0x1E2126),
      .ink = Color::hex(0xE4E8EE),
      .text = Color::hex(0xE3E7ED),
      .text_muted = Color::hex(0x8D96A3),
      .outline = Color::hex(0x30353D),
      .accent = Color::hex(0x5B8DEF),
      .accent_hover = Color::hex(0x74A0F3),
      .success = Color::hex(0x4CB782),
      .warning = Color::hex(0xD9A441),
      .danger = Color::hex(0xE5625E),
      .info = Color::hex(0x4FB0D6),
      .scrim = Color::rgba(0, 0, 0, 140),
      .control = Color::hex(0x2A2E35),
      .code_surface = Color::hex(0x121418),
  };
  set_metrics(theme);
  return theme;
}

OnSurface Colors::on_surface(Color fill) {
  // 0.18 is roughly where white and near-black text have equal contrast on the fill.
  if (relative_luminance(fill) > 0.18) {
    const Color ink = Color::hex(0x1B2129);
    return {ink, paint::with_alpha(ink, 160)};
  }
  return {kWhite, paint::with_alpha(kWhite, 190)};
}

}  // namespace wexo_ui
