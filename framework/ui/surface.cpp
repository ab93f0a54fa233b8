#include "framework/ui/surface.h"

#include "framework/ui/scene.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

namespace surface {

Color edge_on(Color ground) {
  const bool dark_ground = relative_luminance(ground) < 0.18;
  return dark_ground ? mix(ground, kWhite, 0.14) : mix(ground, kBlack, 0.12);
}

Rect edge_outline(const Rect& rect) {
  return rect.grown(-0.5, -0.5);
}

void card(Scene& scene, const Rect& rect, double radius, Color fill, const Theme& theme) {
  scene.fill_rounded_rect(rect, radius, fill);
  const Rect edge = edge_outline(rect);
  scene.stroke_rect(edge, rounded_radius(edge, radius), 1.0, theme.colors.outline);
}

}  // namespace surface

namespace chrome::shell {

namespace {

// Offset, spread and alpha of the shadow's layers, outermost first: a wide faint halo and
// a tighter, darker contact shadow make the panel float without a hard edge.
struct ShadowLayer {
  double offset_y;
  double spread;
  std::uint8_t light_alpha;
  std::uint8_t dark_alpha;
};
constexpr ShadowLayer kShadow[] = {{8.0, 10.0, 10, 40}, {4.0, 5.0, 16, 56}, {1.0, 1.0, 22, 72}};
constexpr double kShadowCap = 14.0;

}  // namespace

Color panel_ground(Scene& scene, const Rect& rect, const Theme& theme) {
  for (const ShadowLayer& layer : kShadow) {
    const Rect shadow = rect.grown(layer.spread, layer.spread).translated(0.0, layer.offset_y);
    const std::uint8_t alpha = theme.is_dark ? layer.dark_alpha : layer.light_alpha;
    scene.fill_rounded_rect(shadow, kShadowCap + layer.spread, paint::with_alpha(kBlack, alpha));
  }
  // Dark themes show elevation by a lighter ground rather than by the shadow alone.
  return theme.is_dark ? mix(theme.colors.surface, kWhite, 0.04) : theme.colors.surface;
}

Color panel_border(const Theme& theme) {
  return theme.colors.outline;
}

}  // namespace chrome::shell

}  // namespace wexo_ui
