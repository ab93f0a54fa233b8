/*
 * Thins a line's points for drawing across a number of pixel columns, keeping for each run of
 * consecutive points in one column its first, lowest, highest and last point.
 */
#include "chart/series_reduce.h"

#include <algorithm>
#include <cmath>

namespace db_client {

std::vector<ChartPoint> reduce_to_columns(const std::vector<ChartPoint>& points, double low,
                                          double high, std::size_t columns) {
  constexpr std::size_t kKeptPerColumn = 4;
  // Returned unchanged for no columns, at most four points per column, or a range that is empty,
  // reversed or NaN: 100 points over 30 columns stay as they are.
  if (columns == 0 || points.size() <= columns * kKeptPerColumn || !(high > low)) {
    return points;
  }
  const double per_column = (high - low) / static_cast<double>(columns);
  const auto column_of = [&](double x) {
    // Points outside [low, high] fall into the end columns.
    return std::clamp(std::floor((x - low) / per_column), 0.0, static_cast<double>(columns - 1));
  };
  std::vector<ChartPoint> kept;
  kept.reserve(columns * kKeptPerColumn);
  std::size_t start = 0;
  while (start < points.size()) {
    const double column = column_of(points[start].x);
    std::size_t end = start + 1;
    std::size_t lowest = start;
    std::size_t highest = start;
    // A run ends at the first point in another column, so unsorted points can give one column
    // several runs.
    for (; end < points.size() && column_of(points[end].x) == column; ++end) {
      lowest = points[end].y < points[lowest].y ? end : lowest;
      highest = points[end].y > points[highest].y ? end : highest;
    }
    // The four in x order, each once.
    std::size_t picks[] = {start, std::min(lowest, highest), std::max(lowest, highest), end - 1};
    // Since start ≤ min ≤ max ≤ end - 1, equal picks are always neighbours and one comparison
    // drops them: a run of one point yields it once.
    for (std::size_t index = 0; index < 4; ++index) {
      if (index == 0 || picks[index] != picks[index - 1]) {
        kept.push_back(points[picks[index]]);
      }
    }
    start = end;
  }
  return kept;
}

}  // namespace db_client
