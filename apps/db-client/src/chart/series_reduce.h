// A long series reduced to what a plot of a given width can show: within each pixel column,
// the first, lowest, highest and last points, in x order, so a line through them covers the
// same pixels as one through every point.
#pragma once

#include <cstddef>
#include <vector>

#include "chart/chart_data.h"

namespace db_client {

// `points` sorted by x, spread over [low, high] in `columns` pixel columns. A series with no
// more than four points per column comes back unchanged.
std::vector<ChartPoint> reduce_to_columns(const std::vector<ChartPoint>& points, double low,
                                          double high, std::size_t columns);

}  // namespace db_client
