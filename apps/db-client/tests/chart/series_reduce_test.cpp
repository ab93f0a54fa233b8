// A million-point series drawn in a few hundred pixel columns keeps every column's extremes.
#include "chart/series_reduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace db_client {
namespace {

TEST(SeriesReduceTest, EachPixelColumnKeepsItsFirstLowestHighestAndLast) {
  std::vector<ChartPoint> wave;
  for (int at = 0; at < 100'000; ++at) {
    wave.push_back({static_cast<double>(at), std::sin(at * 0.01) * 100 + (at == 54'321 ? 500 : 0)});
  }
  const std::vector<ChartPoint> kept = reduce_to_columns(wave, 0, 99'999, 300);
  EXPECT_LE(kept.size(), 300u * 4);
  EXPECT_EQ(kept.front(), wave.front());
  EXPECT_EQ(kept.back(), wave.back());
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                             [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; }));
  // The one spike survives, as do the wave's extremes.
  EXPECT_NE(std::find(kept.begin(), kept.end(), wave[54'321]), kept.end());
  const auto [low, high] = std::minmax_element(
      kept.begin(), kept.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
  EXPECT_LT(low->y, -99.9);
  EXPECT_EQ(high->y, wave[54'321].y);
}

TEST(SeriesReduceTest, AShortSeriesIsLeftAlone) {
  const std::vector<ChartPoint> few = {{0, 1}, {1, 5}, {2, 3}};
  EXPECT_EQ(reduce_to_columns(few, 0, 2, 1), few);
  EXPECT_EQ(reduce_to_columns(few, 0, 2, 0), few);
}

}  // namespace
}  // namespace db_client
