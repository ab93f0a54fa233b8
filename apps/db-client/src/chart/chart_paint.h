// Painting a chart through the framework's scene: axes with their ticks, the series in
// colour-blind-safe colours that read on either theme, a legend, and the note of what was
// left out. Long series are reduced to what the plot's pixels can show.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "chart/chart_data.h"
#include "framework/ui/color.h"
#include "framework/ui/geometry.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace wexo_ui

namespace db_client {

// The colour of series `index` (Okabe and Ito's palette, lightened on a dark theme).
wexo_ui::Color series_colour(std::size_t index, bool dark);

// Where the plot (inside the axes' labels, below the legend) sits in `area`.
wexo_ui::Rect plot_rect(const ChartData& data, const wexo_ui::TextRenderer& text,
                        const wexo_ui::Rect& area);

// Paints `data` filling `area`; a chart with nothing to draw paints nothing.
void paint_chart(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                 const wexo_ui::Theme& theme, const wexo_ui::Rect& area, const ChartData& data);

// The point nearest `pointer` within 24 logical pixels in the painted plot, as the hover
// shows it: "revenue: 4,210 at 2024-11-01", or nullopt.
std::optional<std::string> hovered_value(const ChartData& data, const wexo_ui::TextRenderer& text,
                                         const wexo_ui::Rect& area, wexo_ui::Point pointer);

}  // namespace db_client
