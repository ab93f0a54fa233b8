// A chart said in words, for a screen reader and for the chart's controls: what it shows and
// its most telling figures.
#pragma once

#include <string>

#include "chart/chart_data.h"

namespace db_client {

// "Line chart", "Bar chart", "Scatter plot", "Histogram".
std::string chart_kind_name(ChartKind kind);

// "Line chart of revenue by month: 12 points from 2024-01-01 to 2024-12-01, highest 4,210 at
// 2024-11-01"; bars name their largest category, a histogram its fullest bin. A chart with
// nothing to draw says so.
std::string chart_description(const ChartData& data);

}  // namespace db_client
