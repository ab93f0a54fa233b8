/*
 * Paints ChartData into a scene and finds the value under the pointer. frame_of derives a Frame
 * from the data, the text metrics and the area: the plot rectangle, the value and category ranges,
 * and the tick lists. place uses that Frame to map data units to pixels. paint_chart builds one
 * Frame and hands it to paint_legend, paint_axes and paint_series, drawing the series inside a
 * layer around the plot. plot_rect and hovered_value rebuild the Frame from the same inputs, so
 * their positions match what was painted.
 */
#include "chart/chart_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "chart/axis_ticks.h"
#include "chart/series_reduce.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {
namespace {

using wexo_ui::Color;
using wexo_ui::Point;
using wexo_ui::Rect;

constexpr double kTextSize = 12.0;
constexpr double kLegendHeight = 22.0;
// Pixel sizes follow; kPixelsPerYTick and kPixelsPerXTick set how many ticks fit, and kHoverReach
// is the largest pointer distance a hover answers.
constexpr double kTickGap = 6.0;            // between a tick label and the axis
constexpr double kPixelsPerYTick = 44.0;
constexpr double kPixelsPerXTick = 90.0;
constexpr double kHoverReach = 24.0;
// Bars lie on their side when a label is longer than this many characters.
constexpr std::size_t kLongLabel = 12;
constexpr double kMarker = 3.0;

bool categorical(const ChartData& data) {
  return data.kind == ChartKind::Bars || data.kind == ChartKind::Histogram;
}

bool horizontal(const ChartData& data) {
  // Only bars turn sideways, and only when some category label is more than 12 bytes long;
  // histograms always stand upright.
  return data.kind == ChartKind::Bars &&
         std::any_of(data.categories.begin(), data.categories.end(),
                     [](const std::string& label) { return label.size() > kLongLabel; });
}

// Where values land: the plot, the ranges it shows, and the ticks of both axes. For bars
// on their side the category axis is vertical; `value_ticks` always belong to the values.
struct Frame {
  Rect plot;
  double category_low = 0.0;  // x range (or the categories' range)
  double category_high = 1.0;
  double value_low = 0.0;
  double value_high = 1.0;
  std::vector<AxisTick> x_ticks;      // along the category or x axis (not for categories)
  std::vector<AxisTick> value_ticks;  // along the value axis
  bool sideways = false;
  double label_room = 0.0;  // width left of the plot for labels
  Rect area;                // the whole chart: labels stay inside it
};

// The left edge of a label centred on `centre`, kept inside the chart.
double centred_left(const Frame& frame, double centre, double width) {
  // The inner max handles a label wider than the chart: the clamp's upper bound never falls below
  // area.x0, so such a label is pinned to the left edge.
  return std::clamp(centre - width / 2, frame.area.x0, std::max(frame.area.x0, frame.area.x1 - width));
}

std::pair<double, double> range_of(const ChartData& data, bool x) {
  // With no points the range stays +inf/-inf; number_ticks returns no ticks for that, and the
  // value range keeps its 0..1 defaults.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const ChartSeries& series : data.series) {
    for (const ChartPoint& point : series.points) {
      low = std::min(low, x ? point.x : point.y);
      high = std::max(high, x ? point.x : point.y);
    }
  }
  return {low, high};
}

double widest(const wexo_ui::TextRenderer& text, const std::vector<std::string>& labels) {
  double width = 0.0;
  for (const std::string& label : labels) {
    width = std::max(width, text.measure(label, kTextSize).width);
  }
  return width;
}

std::vector<std::string> tick_labels(const std::vector<AxisTick>& ticks) {
  std::vector<std::string> labels;
  for (const AxisTick& tick : ticks) {
    labels.push_back(tick.label);
  }
  return labels;
}

Frame frame_of(const ChartData& data, const wexo_ui::TextRenderer& text, const Rect& area) {
  Frame frame;
  frame.sideways = horizontal(data);
  const double line = text.measure("0", kTextSize).height;
  auto [value_low, value_high] = range_of(data, false);
  if (categorical(data)) {
    // Bars and bins are measured from zero, so zero is always inside the value range, even when
    // every value is positive.
    value_low = std::min(0.0, value_low);  // bars stand on zero
    value_high = std::max(0.0, value_high);
  }
  // Example: an area 300 high with a 15-pixel text line leaves 300 - 22 - 30 = 248, which allows
  // 248 / 44 = 5 value ticks.
  const double rough_height = area.height() - kLegendHeight - 2 * line;
  const double rough_width = area.width() * 0.8;
  // The cast truncates, and std::max raises the result to at least 2 when the space is small.
  const int value_ticks =
      static_cast<int>((frame.sideways ? rough_width / kPixelsPerXTick : rough_height / kPixelsPerYTick));
  frame.value_ticks = number_ticks(value_low, value_high, std::max(value_ticks, 2));
  if (!frame.value_ticks.empty()) {
    // The value range snaps to the outer ticks, so the top and bottom grid lines lie exactly on
    // the plot's edges.
    frame.value_low = frame.value_ticks.front().value;
    frame.value_high = frame.value_ticks.back().value;
  }
  if (categorical(data)) {
    // Category i is centred on x = i, so each category fills a slot of width 1 from i - 0.5 to i +
    // 0.5.
    frame.category_low = -0.5;
    frame.category_high = static_cast<double>(data.categories.size()) - 0.5;
  } else {
    const auto [x_low, x_high] = range_of(data, true);
    const int x_ticks = std::max(2, static_cast<int>(rough_width / kPixelsPerXTick));
    frame.x_ticks = data.x_is_time ? time_ticks(x_low, x_high, x_ticks)
                                   : number_ticks(x_low, x_high, x_ticks);
    frame.category_low = x_low;
    frame.category_high = x_high;
    // Only a number axis snaps to its ticks; a time axis keeps the data's own range, so paint_axes
    // skips any ticks outside the plot.
    if (!data.x_is_time && !frame.x_ticks.empty()) {
      frame.category_low = frame.x_ticks.front().value;
      frame.category_high = frame.x_ticks.back().value;
    }
    // The negated test also catches a single x value, or NaN: the range is widened by 1 each way,
    // so x = 5 is drawn across 4..6.
    if (!(frame.category_high > frame.category_low)) {
      frame.category_low -= 1.0;
      frame.category_high += 1.0;
    }
  }
  // Sideways bars reserve room for their category names, up to 35% of the width; otherwise the
  // room is for the widest value tick label.
  const double left_labels =
      frame.sideways ? std::min(widest(text, data.categories), area.width() * 0.35)
                     : widest(text, tick_labels(frame.value_ticks));
  frame.label_room = left_labels;
  frame.area = area;
  // The plot leaves space for the legend at the top and a row of labels at the bottom, with two
  // tick gaps at each side.
  frame.plot = {area.x0 + left_labels + kTickGap * 2, area.y0 + kLegendHeight,
                area.x1 - kTickGap * 2, area.y1 - line - kTickGap * 2};
  return frame;
}

double along(double value, double low, double high, double from, double to) {
  // Example: 25 in 0..50 mapped onto 100..300 gives 200. An empty range maps everything to the
  // midpoint.
  return high > low ? from + (value - low) / (high - low) * (to - from) : (from + to) / 2;
}

// Screen position of a point: x across, y up (or, sideways, the category down the plot).
Point place(const Frame& frame, double category, double value) {
  if (frame.sideways) {
    return {along(value, frame.value_low, frame.value_high, frame.plot.x0, frame.plot.x1),
            along(category, frame.category_low, frame.category_high, frame.plot.y0, frame.plot.y1)};
  }
  return {along(category, frame.category_low, frame.category_high, frame.plot.x0, frame.plot.x1),
          along(value, frame.value_low, frame.value_high, frame.plot.y1, frame.plot.y0)};
}

void paint_axes(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                const wexo_ui::Theme& theme, const ChartData& data, const Frame& frame) {
  const Color grid_line = wexo_ui::paint::with_alpha(theme.colors.outline, 110);
  const Color label = theme.colors.text_muted;
  const Rect& plot = frame.plot;
  for (const AxisTick& tick : frame.value_ticks) {
    // Only the value coordinate of this point is used; the category argument just fills the other
    // slot.
    const Point at = place(frame, frame.category_low, tick.value);
    const wexo_ui::Size size = text.measure(tick.label, kTextSize);
    if (frame.sideways) {
      scene.stroke_line({at.x, plot.y0}, {at.x, plot.y1}, 1.0, grid_line);
      text.draw_text(scene, {centred_left(frame, at.x, size.width), plot.y1 + kTickGap}, tick.label,
                     kTextSize, label);
    } else {
      scene.stroke_line({plot.x0, at.y}, {plot.x1, at.y}, 1.0, grid_line);
      text.draw_text(scene, {plot.x0 - kTickGap - size.width, at.y - size.height / 2}, tick.label,
                     kTextSize, label);
    }
  }
  if (categorical(data)) {
    const double slot = (frame.sideways ? plot.height() : plot.width()) /
                        std::max<std::size_t>(data.categories.size(), 1);
    const double line = text.measure("0", kTextSize).height;
    // Labels along the bottom take every n-th category so that none overlap.
    const std::size_t every =
        frame.sideways ? (slot >= line ? 1 : static_cast<std::size_t>(std::ceil(line / slot)))
                       : static_cast<std::size_t>(std::max(
                             1.0, std::ceil(std::min(widest(text, data.categories), 120.0) /
                                            std::max(slot, 1.0))));
    for (std::size_t index = 0; index < data.categories.size(); index += every) {
      const Point at = place(frame, static_cast<double>(index), 0.0);
      const std::string& name = data.categories[index];
      if (frame.sideways) {
        const std::string shown = text.elide_to_width(name, kTextSize, frame.label_room);
        const wexo_ui::Size size = text.measure(shown, kTextSize);
        text.draw_text(scene, {plot.x0 - kTickGap - size.width, at.y - size.height / 2}, shown,
                       kTextSize, label);
      } else {
        const std::string shown =
            text.elide_to_width(name, kTextSize, std::max(slot * static_cast<double>(every) - 4, 8.0));
        const wexo_ui::Size size = text.measure(shown, kTextSize);
        text.draw_text(scene, {centred_left(frame, at.x, size.width), plot.y1 + kTickGap}, shown,
                       kTextSize, label);
      }
    }
  } else {
    for (const AxisTick& tick : frame.x_ticks) {
      const Point at = place(frame, tick.value, frame.value_low);
      // Time ticks can fall outside the data range kept by frame_of; those more than half a pixel
      // beyond the plot are skipped.
      if (at.x < plot.x0 - 0.5 || at.x > plot.x1 + 0.5) {
        continue;
      }
      const wexo_ui::Size size = text.measure(tick.label, kTextSize);
      scene.stroke_line({at.x, plot.y1}, {at.x, plot.y1 + 4}, 1.0, theme.colors.outline);
      text.draw_text(scene, {centred_left(frame, at.x, size.width), plot.y1 + kTickGap}, tick.label,
                     kTextSize, label);
    }
  }
  // The baseline sits at zero when zero is in range. Otherwise it is clamped to the nearer end,
  // for example the bottom for a range of 10..50.
  const Point origin = place(frame, frame.category_low, std::clamp(0.0, frame.value_low, frame.value_high));
  if (frame.sideways) {
    scene.stroke_line({origin.x, plot.y0}, {origin.x, plot.y1}, 1.0, theme.colors.outline);
  } else {
    scene.stroke_line({plot.x0, origin.y}, {plot.x1, origin.y}, 1.0, theme.colors.outline);
  }
}

void paint_series(wexo_ui::Scene& scene, const ChartData& data, const Frame& frame, bool dark) {
  const std::size_t count = data.series.size();
  for (std::size_t index = 0; index < count; ++index) {
    const ChartSeries& series = data.series[index];
    const Color colour = series_colour(index, dark);
    switch (data.kind) {
      case ChartKind::Line: {
        // reduce_to_columns is given one column per whole pixel of plot width, with a minimum of
        // 1.
        const std::vector<ChartPoint> shown =
            reduce_to_columns(series.points, frame.category_low, frame.category_high,
                              static_cast<std::size_t>(std::max(frame.plot.width(), 1.0)));
        std::vector<Point> line;
        line.reserve(shown.size());
        for (const ChartPoint& point : shown) {
          line.push_back(place(frame, point.x, point.y));
        }
        if (shown.size() < series.points.size()) {
          // Denser than the pixels: each pixel column's span from its lowest to its highest
          // point, which is what a line through every point would cover.
          for (std::size_t start = 0; start < line.size();) {
            // Consecutive points whose x falls in the same pixel are merged into a single
            // 1.5-pixel-wide span, padded by 1 pixel above and below.
            const double column = std::floor(line[start].x);
            double top = line[start].y;
            double bottom = top;
            std::size_t end = start;
            for (; end < line.size() && std::floor(line[end].x) == column; ++end) {
              top = std::min(top, line[end].y);
              bottom = std::max(bottom, line[end].y);
            }
            scene.fill_rect({column, top - 1, column + 1.5, bottom + 1}, colour);
            start = end;
          }
          break;
        }
        // Stroked in short runs (each starting where the last ended): a rasteriser fills
        // one long self-overlapping outline in time that grows far faster than its length.
        constexpr std::size_t kRun = 32;
        // Each run holds up to kRun + 1 points, so it shares its last point with the next run's
        // first. Example: 100 points are stroked as 0–32, 32–64, 64–96 and 96–99.
        for (std::size_t start = 0; start + 1 < line.size(); start += kRun) {
          const std::size_t end = std::min(line.size(), start + kRun + 1);
          scene.stroke_polyline(std::span<const Point>(line.data() + start, end - start), 2.0, colour);
        }
        // Markers are drawn only on sparse lines of 60 shown points or fewer.
        if (shown.size() <= 60) {
          for (const Point& at : line) {
            scene.fill_circle(at, kMarker, colour);
          }
        }
        break;
      }
      case ChartKind::Scatter:
        for (const ChartPoint& point : series.points) {
          // Scatter points are drawn partly transparent, so overlapping points show as darker
          // areas.
          scene.fill_circle(place(frame, point.x, point.y), kMarker, wexo_ui::paint::with_alpha(colour, 200));
        }
        break;
      case ChartKind::Bars:
      case ChartKind::Histogram: {
        // Side by side within a category's slot; a histogram's bins touch.
        const double gap = data.kind == ChartKind::Histogram ? 0.0 : 0.2;
        const double width = (1.0 - gap) / static_cast<double>(count);
        for (const ChartPoint& point : series.points) {
          // Example: two bar series with gap 0.2 have width 0.4 each, so in category 3 the second
          // series spans 3.0 to 3.4.
          const double start = point.x - 0.5 + gap / 2 + width * static_cast<double>(index);
          const Point corner_a = place(frame, start, 0.0);
          const Point corner_b = place(frame, start + width, point.y);
          // A histogram's bins are parted by a hairline of ground.
          const double inset = gap == 0.0 ? 0.5 : 0.0;
          scene.fill_rect({std::min(corner_a.x, corner_b.x) + inset, std::min(corner_a.y, corner_b.y),
                           std::max(corner_a.x, corner_b.x) - inset, std::max(corner_a.y, corner_b.y)},
                          colour);
        }
        break;
      }
    }
  }
}

void paint_legend(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                  const wexo_ui::Theme& theme, const ChartData& data, const Rect& area) {
  double left = area.x0;
  const double top = area.y0 + 2;
  for (std::size_t index = 0; index < data.series.size(); ++index) {
    const wexo_ui::Size size = text.measure(data.series[index].name, kTextSize);
    // The first name that does not fit ends the legend, and every later series goes unnamed.
    if (left + 14 + size.width > area.x1) {
      break;
    }
    scene.fill_rounded_rect({left, top + size.height / 2 - 4, left + 10, top + size.height / 2 + 4},
                            2.0, series_colour(index, theme.is_dark));
    text.draw_text(scene, {left + 14, top}, data.series[index].name, kTextSize, theme.colors.text);
    // The advance covers the 10-pixel swatch, a 4-pixel gap, the name and 16 pixels of spacing.
    left += 14 + size.width + 16;
  }
  // "by x" appears only for line and scatter charts, whose x axis has no category labels to name
  // it.
  if (!categorical(data) && !data.x_name.empty()) {
    const std::string by = "by " + data.x_name;
    if (left + text.measure(by, kTextSize).width <= area.x1) {
      text.draw_text(scene, {left, top}, by, kTextSize, theme.colors.text_muted);
    }
  }
  const std::string note = left_out_note(data);
  if (!note.empty()) {
    const wexo_ui::Size size = text.measure(note, kTextSize);
    // The note is aligned to the chart's right edge, on the same line as the legend.
    text.draw_text(scene, {area.x1 - size.width, top}, note, kTextSize, theme.colors.text_muted);
  }
}

}  // namespace

Color series_colour(std::size_t index, bool dark) {
  // Blue, orange, bluish green, reddish purple, sky blue, vermillion, yellow.
  static constexpr std::array kColours = {
      Color::hex(0x0072B2), Color::hex(0xE69F00), Color::hex(0x009E73), Color::hex(0xCC79A7),
      Color::hex(0x56B4E9), Color::hex(0xD55E00), Color::hex(0xF0E442)};
  // Colours repeat every seven series, so the eighth series uses the first colour again.
  const Color colour = kColours[index % kColours.size()];
  // On a dark theme each colour is mixed 25% toward white.
  return dark ? wexo_ui::mix(colour, wexo_ui::kWhite, 0.25) : colour;
}

Rect plot_rect(const ChartData& data, const wexo_ui::TextRenderer& text, const Rect& area) {
  // The Frame is rebuilt from the same inputs paint_chart uses, so callers get the same plot
  // rectangle that gets painted.
  return frame_of(data, text, area).plot;
}

void paint_chart(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                 const wexo_ui::Theme& theme, const Rect& area, const ChartData& data) {
  const bool anything = std::any_of(data.series.begin(), data.series.end(),
                                    [](const ChartSeries& series) { return !series.points.empty(); });
  // Without a single point there are no ranges to frame, so nothing at all is drawn, not even the
  // legend.
  if (!anything || area.is_empty()) {
    return;
  }
  const Frame frame = frame_of(data, text, area);
  if (frame.plot.is_empty()) {
    return;
  }
  paint_legend(scene, text, theme, data, area);
  paint_axes(scene, text, theme, data, frame);
  // Markers on the plot's edge show whole.
  const double margin = kMarker + 1;
  scene.push_layer({frame.plot.x0 - margin, frame.plot.y0 - margin, frame.plot.x1 + margin,
                    frame.plot.y1 + margin},
                   1.0);
  // The series are painted after the axes, so they lie on top of the grid lines.
  paint_series(scene, data, frame, theme.is_dark);
  scene.pop_layer();
}

std::optional<std::string> hovered_value(const ChartData& data, const wexo_ui::TextRenderer& text,
                                         const Rect& area, Point pointer) {
  const Frame frame = frame_of(data, text, area);
  // Only points closer than kHoverReach pixels are considered, and each closer point replaces the
  // last.
  double best = kHoverReach;
  std::optional<std::string> found;
  for (const ChartSeries& series : data.series) {
    for (const ChartPoint& point : series.points) {
      const Point at = place(frame, point.x, point.y);
      const Point base = place(frame, point.x, 0.0);
      // A bar answers anywhere along it; a point within reach.
      const double distance =
          categorical(data)
              ? (frame.sideways ? std::abs(pointer.y - at.y) : std::abs(pointer.x - at.x))
              : std::hypot(pointer.x - at.x, pointer.y - at.y);
      // on_bar accepts a pointer within 4 pixels of the bar's span between its base at zero and
      // its value; lines and scatter points skip this test.
      const bool on_bar = !categorical(data) ||
                          (frame.sideways ? pointer.x >= std::min(base.x, at.x) - 4 &&
                                                pointer.x <= std::max(base.x, at.x) + 4
                                          : pointer.y >= std::min(base.y, at.y) - 4 &&
                                                pointer.y <= std::max(base.y, at.y) + 4);
      // Only a strictly smaller distance replaces the current answer, so on a tie the earlier
      // series and point stay.
      if (!on_bar || distance >= best) {
        continue;
      }
      best = distance;
      // A categorical x is a whole number; rounding it gives the index of its category name.
      const auto category = static_cast<std::size_t>(std::llround(point.x));
      const std::string where =
          categorical(data) && category < data.categories.size() ? data.categories[category]
          : data.x_is_time                                       ? time_label(point.x)
                                                                 : value_label(point.x);
      // The answer reads as, for example, "revenue: 4,210 at 2024-03-05".
      found = series.name + ": " + value_label(point.y) + " at " + where;
    }
  }
  return found;
}

}  // namespace db_client
