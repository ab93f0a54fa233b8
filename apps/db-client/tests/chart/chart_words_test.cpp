// A chart said in words: each kind's figures read from a small result.
#include "chart/chart_words.h"

#include <gtest/gtest.h>

#include "chart_result.h"

#include <string>
#include <vector>

namespace db_client {
namespace {

using testing::result_of;

// choose_chart picks the kind for three results. The expected words show that a date column with
// numbers becomes a line, text with numbers becomes bars, and two number columns become a scatter
// plot.
TEST(ChartWordsTest, EachKindNamesWhatItShowsAndItsTellingFigures) {
  std::vector<ResultRow> months;
  for (int month = 1; month <= 12; ++month) {
    // Builds "2024-MM-01", padding one-digit months with a zero.
    const std::string date = "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-01";
    // November's 4,210 is the peak the line's words must name, written with a thousands comma.
    months.push_back({date, std::int64_t{month == 11 ? 4210 : 1000 + month}});
  }
  // The 2025 row with a NULL revenue is not drawn, so the range still ends at 2024-12-01 and the
  // words report 1 NULL value.
  months.push_back({std::string("2025-01-01"), NullCell{}});
  const QueryResult revenue = result_of({"month", "revenue"}, months);
  const QueryResult genres = result_of(
      {"genre", "tracks"}, {{std::string("Rock"), std::int64_t{1297}},
                            {std::string("Jazz"), std::int64_t{130}},
                            {std::string("Metal"), std::int64_t{374}}});
  const QueryResult sizes = result_of({"width", "height"}, {{std::int64_t{1}, std::int64_t{2}},
                                                            {std::int64_t{3}, std::int64_t{5}}});
  struct Case {
    const QueryResult* result;
    std::string words;
  };
  const std::vector<Case> cases = {
      {&revenue,
       "Line chart of revenue by month: 12 points from 2024-01-01 to 2024-12-01, highest 4,210 "
       "at 2024-11-01; 1 NULL value not drawn"},
      {&genres, "Bar chart of tracks by genre: 3 bars, highest 1,297 for Rock"},
      {&sizes, "Scatter plot of height against width: 2 points"},
  };
  for (const Case& each : cases) {
    const std::optional<ChartChoice> choice = choose_chart(*each.result);
    ASSERT_TRUE(choice);
    EXPECT_EQ(chart_description(chart_data(*each.result, *choice)), each.words);
  }
  // The genres choice is forced to a histogram. Only the fixed parts of its wording are checked,
  // not the bin figures.
  ChartChoice histogram = *choose_chart(genres);
  histogram.kind = ChartKind::Histogram;
  const std::string words = chart_description(chart_data(genres, histogram));
  EXPECT_TRUE(words.starts_with("Histogram of tracks: ")) << words;
  EXPECT_NE(words.find(" bins, the fullest "), std::string::npos) << words;
}

// With no rows, the words name only the kind and say there is nothing to draw.
TEST(ChartWordsTest, AChartWithNothingToDrawSaysSo) {
  const QueryResult empty = result_of({"genre", "tracks"}, {});
  EXPECT_EQ(chart_description(chart_data(empty, ChartChoice{ChartKind::Bars, 0, {1}})),
            "Bar chart: nothing to draw");
}

}  // namespace
}  // namespace db_client
