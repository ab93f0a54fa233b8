// What a chart of a result draws, in data units: series of points for a line or scatter plot,
// one value per category and series for bars, counts per bin for a histogram; NULLs and values
// that cannot be drawn left out and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/chart_choice.h"
#include "model/query_result.h"

namespace db_client {

struct ChartPoint {
  double x = 0.0;  // a number, seconds since 1970 on a time axis, or a category's (bin's) index
  double y = 0.0;
  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct ChartSeries {
  std::string name;
  std::vector<ChartPoint> points;  // by x for a line, in row order otherwise
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

struct ChartData {
  ChartKind kind = ChartKind::Bars;
  std::string x_name;
  bool x_is_time = false;
  std::vector<std::string> categories;  // bars: the labels along the axis; histogram: bins
  std::vector<ChartSeries> series;
  std::uint64_t left_out = 0;  // NULL (or undrawable) values not drawn
  // A scatter plot of a sample of its points (chart_stream): how many points it was drawn
  // from; 0 when every point is drawn.
  std::uint64_t sampled_from = 0;
};

// Bars show this many categories, the largest by the first series; the rest are summed into
// one more category, "other".
inline constexpr std::size_t kMostBars = 50;

// The data of `choice` drawn from `result`. A line's points are sorted by time; a histogram
// bins its series at round steps (at most about 20 bins). Columns the result does not have
// are left out of the choice; with no series left there is nothing to draw.
ChartData chart_data(const QueryResult& result, const ChartChoice& choice);

// A histogram's bins over the values [low, high]: at round steps, at most about 20, each
// named "a–b" in `categories`.
struct HistogramBins {
  double first = 0.0;  // the first bin's lower edge
  double step = 1.0;
  std::size_t count = 1;
  // The bin of a value in [low, high].
  std::size_t bin_of(double value) const;
};
HistogramBins histogram_bins(double low, double high, std::vector<std::string>& categories);

// "3 NULL values not drawn", or empty when none were left out.
std::string left_out_note(const ChartData& data);

}  // namespace db_client
