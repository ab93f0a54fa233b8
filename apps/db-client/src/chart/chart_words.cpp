/*
 * Builds a chart's words: its kind's name and a one-line description whose figures come from its
 * first series, with x positions read back as times, categories or numbers, and the left-out note
 * appended.
 */
#include "chart/chart_words.h"

#include <algorithm>

#include "chart/axis_ticks.h"
#include "model/count_text.h"

namespace db_client {

namespace {

// Joins names as prose: "a", "a and b", "a, b and c".
std::string series_names(const ChartData& data) {
  std::string names;
  for (std::size_t index = 0; index < data.series.size(); ++index) {
    const bool last = index + 1 == data.series.size();
    names += (index == 0 ? "" : last ? " and " : ", ") + data.series[index].name;
  }
  return names;
}

// How a position along the bottom axis reads: a time, a category or a number.
std::string x_words(const ChartData& data, double x) {
  if (data.kind == ChartKind::Bars || data.kind == ChartKind::Histogram) {
    // For bars and histograms x is a category index; a negative x reads as the first category, and
    // one past the categories as a plain number.
    const auto index = static_cast<std::size_t>(std::max(0.0, x));
    return index < data.categories.size() ? data.categories[index] : value_label(x);
  }
  return data.x_is_time ? time_label(x) : value_label(x);
}

}  // namespace

std::string chart_kind_name(ChartKind kind) {
  switch (kind) {
    case ChartKind::Line:
      return "Line chart";
    case ChartKind::Bars:
      return "Bar chart";
    case ChartKind::Scatter:
      return "Scatter plot";
    case ChartKind::Histogram:
      return "Histogram";
  }
  // Reached only for a value outside the four kinds.
  return "Chart";
}

std::string chart_description(const ChartData& data) {
  const ChartSeries* first = data.series.empty() ? nullptr : &data.series.front();
  // Only the first series is examined: with no points there, the chart reads as empty even if
  // other series have some.
  if (first == nullptr || first->points.empty()) {
    return chart_kind_name(data.kind) + ": nothing to draw";
  }
  std::string words = chart_kind_name(data.kind) + " of " + series_names(data);
  // Among equal highest y values the earliest point is named.
  const auto highest = std::max_element(
      first->points.begin(), first->points.end(),
      [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
  const std::uint64_t count = first->points.size();
  switch (data.kind) {
    case ChartKind::Line: {
      const auto [low, high] = std::minmax_element(
          first->points.begin(), first->points.end(),
          [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
      words += " by " + data.x_name + ": " + counted(count, "point", "points") + " from " +
               x_words(data, low->x) + " to " + x_words(data, high->x) + ", highest " +
               value_label(highest->y) + " at " + x_words(data, highest->x);
      break;
    }
    case ChartKind::Bars:
      words += " by " + data.x_name + ": " + counted(count, "bar", "bars") + ", highest " +
               value_label(highest->y) + " for " + x_words(data, highest->x);
      break;
    case ChartKind::Scatter:
      words += " against " + data.x_name + ": " + counted(count, "point", "points");
      break;
    case ChartKind::Histogram:
      words += ": " + counted(count, "bin", "bins") + ", the fullest " +
               x_words(data, highest->x) + " with " + value_label(highest->y);
      break;
  }
  // The figures all come from the first series, so with several its name follows them.
  if (data.series.size() > 1 && data.kind != ChartKind::Histogram) {
    words += " (" + first->name + ")";
  }
  // The note is appended only when left_out_note gives text.
  if (const std::string note = left_out_note(data); !note.empty()) {
    words += "; " + note;
  }
  return words;
}

}  // namespace db_client
