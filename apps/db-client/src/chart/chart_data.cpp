/*
 * Turns a result and a chosen chart into ChartData, the values a chart draws in data units.
 * chart_data drops series columns the result lacks, then dispatches by kind to points_by_x, bars
 * or histogram. Each of these appends series to the same ChartData and adds every undrawable cell
 * to left_out. histogram takes its bin edges from histogram_bins, which uses number_ticks.
 * left_out_note turns the count into text for the legend.
 */
#include "chart/chart_data.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <variant>

#include "chart/axis_ticks.h"
#include "model/count_text.h"

namespace db_client {
namespace {

// number_ticks is asked for one more tick than this, since 21 edges bound at most 20 bins.
constexpr int kMostBins = 20;

const CellValue* cell_at(const ResultRow& row, std::size_t column) {
  return column < row.size() ? &row[column] : nullptr;
}

std::optional<double> drawable_number(const CellValue* cell) {
  if (cell == nullptr) {
    return std::nullopt;
  }
  const std::optional<double> number = chart_number(*cell);
  // Non-finite numbers, such as parsed "inf" text, count as undrawable just like NULLs.
  return number && std::isfinite(*number) ? number : std::nullopt;
}

std::optional<double> x_value(const CellValue* cell, bool time) {
  if (cell == nullptr) {
    return std::nullopt;
  }
  // A time x goes through chart_time with no finiteness check; a number x must pass
  // drawable_number.
  return time ? chart_time(*cell) : drawable_number(cell);
}

// Lines and scatter plots: a point per row where both values can be drawn.
void points_by_x(const QueryResult& result, const ChartChoice& choice, ChartData& data) {
  // left_out is counted per series, so a row whose x is missing adds one for each series.
  for (const std::size_t column : choice.series) {
    ChartSeries series{result.columns[column], {}};
    for (const ResultRow& row : result.rows) {
      const std::optional<double> x = x_value(cell_at(row, choice.x_column), data.x_is_time);
      const std::optional<double> y = drawable_number(cell_at(row, column));
      if (x && y) {
        series.points.push_back({*x, *y});
      } else {
        ++data.left_out;
      }
    }
    if (choice.kind == ChartKind::Line) {
      // stable_sort keeps rows that share an x in result order.
      std::stable_sort(series.points.begin(), series.points.end(),
                       [](const ChartPoint& left, const ChartPoint& right) { return left.x < right.x; });
    }
    data.series.push_back(std::move(series));
  }
}

void bars(const QueryResult& result, const ChartChoice& choice, ChartData& data) {
  std::vector<std::string> labels;
  std::vector<std::vector<std::optional<double>>> values(choice.series.size());
  for (const ResultRow& row : result.rows) {
    const CellValue* label = cell_at(row, choice.x_column);
    // A row too short to hold the label column gets an empty label, so labels stays aligned with
    // the rows.
    labels.push_back(label == nullptr ? "" : cell_text(*label));
    for (std::size_t series = 0; series < choice.series.size(); ++series) {
      const std::optional<double> value = drawable_number(cell_at(row, choice.series[series]));
      // Each series adds its own undrawable values, so a row with two NULL series values adds 2.
      data.left_out += value ? 0 : 1;
      values[series].push_back(value);
    }
  }
  std::vector<std::size_t> order(labels.size());
  std::iota(order.begin(), order.end(), 0);
  // Example: with 120 rows, the 50 with the largest first-series values are kept in their original
  // row order, and the other 70 are summed below.
  if (order.size() > kMostBars) {
    // The largest by the first series stay, in result order; undrawable values count as 0.
    std::vector<std::size_t> largest = order;
    std::stable_sort(largest.begin(), largest.end(), [&](std::size_t left, std::size_t right) {
      return values[0][left].value_or(0.0) > values[0][right].value_or(0.0);
    });
    largest.resize(kMostBars);
    std::sort(largest.begin(), largest.end());
    order = std::move(largest);
  }
  std::vector<bool> shown(labels.size(), false);
  for (const std::size_t row : order) {
    shown[row] = true;
    data.categories.push_back(labels[row]);
  }
  const bool with_other = order.size() < labels.size();
  if (with_other) {
    data.categories.push_back("other");
  }
  for (std::size_t series = 0; series < choice.series.size(); ++series) {
    ChartSeries drawn{result.columns[choice.series[series]], {}};
    for (std::size_t at = 0; at < order.size(); ++at) {
      if (const std::optional<double> value = values[series][order[at]]) {
        // x is the bar's position among the shown categories, not its row number, so it indexes
        // data.categories.
        drawn.points.push_back({static_cast<double>(at), *value});
      }
    }
    if (with_other) {
      double rest = 0.0;
      for (std::size_t row = 0; row < labels.size(); ++row) {
        rest += shown[row] ? 0.0 : values[series][row].value_or(0.0);
      }
      // "other" sits at index order.size(), just after the shown bars. Its value is the sum of the
      // hidden rows, with undrawable values counted as 0.
      drawn.points.push_back({static_cast<double>(order.size()), rest});
    }
    data.series.push_back(std::move(drawn));
  }
}

void histogram(const QueryResult& result, const ChartChoice& choice, ChartData& data) {
  const std::size_t column = choice.series.front();
  std::vector<double> values;
  for (const ResultRow& row : result.rows) {
    if (const std::optional<double> value = drawable_number(cell_at(row, column))) {
      values.push_back(*value);
    } else {
      ++data.left_out;
    }
  }
  ChartSeries counts{result.columns[column], {}};
  // A column with no drawable values still gets a series, but one with no points and no
  // categories.
  if (!values.empty()) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // histogram_bins appends one category per bin to data.categories.
    const HistogramBins bins = histogram_bins(*low, *high, data.categories);
    std::vector<double> tally(bins.count, 0.0);
    for (const double value : values) {
      // bin_of clamps, so the maximum value, which may fall on the last edge, is counted in the
      // last bin.
      ++tally[bins.bin_of(value)];
    }
    for (std::size_t bin = 0; bin < tally.size(); ++bin) {
      counts.points.push_back({static_cast<double>(bin), tally[bin]});
    }
  }
  data.series.push_back(std::move(counts));
}

}  // namespace

std::size_t HistogramBins::bin_of(double value) const {
  // Example: first 0, step 5, count 4: 7.5 gives floor(1.5) = bin 1, and 20 gives 4, clamped to
  // bin 3.
  const double bin = std::floor((value - first) / step);
  return std::min(static_cast<std::size_t>(std::max(bin, 0.0)), count - 1);
}

HistogramBins histogram_bins(double low, double high, std::vector<std::string>& categories) {
  const std::vector<AxisTick> edges = number_ticks(low, high, kMostBins + 1);
  HistogramBins bins;
  bins.first = edges.front().value;
  // When the edges are a single tick, the step falls back to 1 and there is one bin.
  bins.step = edges.size() > 1 ? edges[1].value - bins.first : 1.0;
  // The max guards the subtraction when the edge list has one tick, so count never drops below 1.
  bins.count = std::max<std::size_t>(edges.size() - 1, 1);
  for (std::size_t bin = 0; bin < bins.count; ++bin) {
    // Each name joins an edge to the next with an en dash ("0–5"). A lone edge produces a name
    // with nothing after the dash.
    categories.push_back(edges[bin].label + "\u2013" +
                         (bin + 1 < edges.size() ? edges[bin + 1].label : ""));
  }
  return bins;
}

ChartData chart_data(const QueryResult& result, const ChartChoice& chosen) {
  // A choice kept from an earlier result names only columns this one has.
  ChartChoice choice = chosen;
  // Columns past the end of this result are removed from the series before any of them is indexed.
  std::erase_if(choice.series,
                [&result](std::size_t column) { return column >= result.columns.size(); });
  ChartData data;
  // The kind is still set; with no series, paint_chart finds no points and draws nothing.
  if (choice.series.empty() || choice.x_column >= result.columns.size()) {
    data.kind = choice.kind;
    return data;
  }
  data.kind = choice.kind;
  data.x_name = choice.x_column < result.columns.size() ? result.columns[choice.x_column] : "";
  // Only a Line whose x column reads as Time gets a time axis. With no rows the roles are not
  // computed at all.
  data.x_is_time = choice.kind == ChartKind::Line && !result.rows.empty() &&
                   column_roles(result)[choice.x_column] == ColumnRole::Time;
  switch (choice.kind) {
    case ChartKind::Line:
    case ChartKind::Scatter:
      points_by_x(result, choice, data);
      break;
    case ChartKind::Bars:
      bars(result, choice, data);
      break;
    case ChartKind::Histogram:
      histogram(result, choice, data);
      break;
  }
  return data;
}

std::string left_out_note(const ChartData& data) {
  if (data.left_out == 0) {
    return {};
  }
  return counted(data.left_out, "NULL value", "NULL values") + " not drawn";
}

}  // namespace db_client
