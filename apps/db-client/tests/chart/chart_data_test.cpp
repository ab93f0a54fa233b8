// What each kind of chart draws from a result: points, bars with "other", histogram bins,
// and the NULLs left out and counted.
#include "chart/chart_data.h"

#include <gtest/gtest.h>

#include "chart_result.h"

#include <string>
#include <vector>

namespace db_client {
namespace {

// Stands for a NULL in any column of the test rows.
const CellValue kNull = NullCell{};

using testing::result_of;

TEST(ChartDataTest, ALineRunsInTimeOrderAndLeavesNullsOut) {
  const QueryResult months = result_of(
      {"month", "revenue"}, {{std::string("2024-02-01"), std::int64_t{20}},
                             {std::string("2024-01-01"), std::string("10.5")},
                             {std::string("2024-03-01"), kNull},
                             {kNull, std::int64_t{4}}});
  // The rows are out of order, and the points come back sorted by time: 2024-01-01 is 1704067200
  // and 2024-02-01 is 1706745600. A NULL time and a NULL value each drop a row, which gives "2
  // NULL values not drawn".
  const ChartData data = chart_data(months, *choose_chart(months));
  EXPECT_TRUE(data.x_is_time);
  EXPECT_EQ(data.x_name, "month");
  ASSERT_EQ(data.series.size(), 1u);
  EXPECT_EQ(data.series[0].name, "revenue");
  EXPECT_EQ(data.series[0].points,
            (std::vector<ChartPoint>{{1704067200, 10.5}, {1706745600, 20}}));
  EXPECT_EQ(left_out_note(data), "2 NULL values not drawn");
}

TEST(ChartDataTest, BarsKeepTheLargestFiftyAndSumTheRestAsOther) {
  std::vector<ResultRow> rows;
  // Genre n has n tracks, so the fifty largest are genres 10 to 59. They stay in row order, which
  // makes genre 10 first and genre 59 at index kMostBars - 1.
  for (int genre = 0; genre < 60; ++genre) {
    rows.push_back({std::string("genre ") + std::to_string(genre), std::int64_t{genre},
                    genre == 3 ? kNull : CellValue(1.0)});
  }
  const QueryResult genres = result_of({"name", "tracks", "weight"}, rows);
  const ChartData data = chart_data(genres, *choose_chart(genres));
  ASSERT_EQ(data.categories.size(), kMostBars + 1);
  EXPECT_EQ(data.categories.front(), "genre 10");  // 0–9 are the smallest
  EXPECT_EQ(data.categories[kMostBars - 1], "genre 59");
  EXPECT_EQ(data.categories.back(), "other");
  ASSERT_EQ(data.series.size(), 2u);
  // The "other" bar sits at x index 50 and sums the ten dropped genres.
  EXPECT_EQ(data.series[0].points.back(), (ChartPoint{50, 45}));  // 0 + 1 + … + 9
  EXPECT_EQ(data.series[1].points.back(), (ChartPoint{50, 9}));   // genre 3's NULL not summed
  EXPECT_EQ(data.left_out, 1u);
  EXPECT_EQ(left_out_note(data), "1 NULL value not drawn");
}

TEST(ChartDataTest, AHistogramCountsValuesInRoundBins) {
  // The six rows hold five numbers and one NULL. The labels show bins one unit wide from 1 to 19.
  // The value 19 falls into the last bin instead of opening a 19–20 bin.
  const QueryResult lengths = result_of(
      {"seconds"}, {{std::int64_t{1}}, {std::int64_t{9}}, {std::int64_t{10}}, {std::int64_t{19}},
                    {2.5}, {kNull}});
  const ChartData data = chart_data(lengths, *choose_chart(lengths));
  ASSERT_EQ(data.kind, ChartKind::Histogram);
  ASSERT_FALSE(data.categories.empty());
  EXPECT_EQ(data.categories.front(), "1\u20132");
  EXPECT_EQ(data.categories.back(), "18\u201319");  // the largest value closes the last bin
  double counted = 0;
  for (const ChartPoint& bin : data.series[0].points) {
    counted += bin.y;
  }
  EXPECT_EQ(counted, 5);
  EXPECT_EQ(data.left_out, 1u);
}

TEST(ChartDataTest, AChoiceNamingColumnsTheResultLacksDrawsWhatRemains) {
  const QueryResult two = result_of({"a", "b"}, {{1.0, 2.0}, {3.0, 4.0}});
  // The value column 5 does not exist and is skipped, while column 1 is still drawn. An axis
  // column of 7 leaves no series at all.
  const ChartData kept = chart_data(two, ChartChoice{ChartKind::Scatter, 0, {1, 5}});
  ASSERT_EQ(kept.series.size(), 1u);
  EXPECT_EQ(kept.series[0].points, (std::vector<ChartPoint>{{1, 2}, {3, 4}}));
  EXPECT_TRUE(chart_data(two, ChartChoice{ChartKind::Scatter, 7, {1}}).series.empty());
}

}  // namespace
}  // namespace db_client
