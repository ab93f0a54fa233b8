// The chart a result gets by itself, for the shapes of results people chart, and the cells it
// reads as numbers and times.
#include "chart/chart_choice.h"

#include <gtest/gtest.h>

#include "chart_result.h"

#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

using testing::result_of;

// An empty `expected` means the result gets no chart.
struct ShapeCase {
  std::string name;
  QueryResult result;
  std::optional<ChartChoice> expected;
};

TEST(ChartChoiceTest, EachResultShapeGetsItsChart) {
  const CellValue null = NullCell{};
  // Each ChartChoice lists the kind, the axis column and the value columns. Numeric text such as
  // "12.50" counts as a number. Columns named *_id are left out unless nothing else is numeric. In
  // the invoice case, columns 0 and 1 are dropped, column 2 is the time axis, and only "total" is
  // a value.
  const std::vector<ShapeCase> cases = {
      {"months and revenues: a line over time",
       result_of({"month", "revenue", "cost"},
                 {{std::string("2024-01-01"), std::int64_t{10}, 2.5},
                  {std::string("2024-02-01"), null, std::string("3.75")}}),
       ChartChoice{ChartKind::Line, 0, {1, 2}}},
      {"names and totals: bars by the first text column, keys left out",
       result_of({"genre_id", "name", "total", "tracks"},
                 {{std::int64_t{1}, std::string("Rock"), std::string("12.50"), std::int64_t{9}},
                  {std::int64_t{2}, std::string("Jazz"), std::int64_t{3}, std::int64_t{4}}}),
       ChartChoice{ChartKind::Bars, 1, {2, 3}}},
      {"keys only: then they are the numbers",
       result_of({"id"}, {{std::int64_t{1}}, {std::int64_t{5}}}),
       ChartChoice{ChartKind::Histogram, 0, {0}}},
      {"a time after a label: still a line over time",
       result_of({"name", "at", "n"}, {{std::string("a"), std::string("2024-01-01"), 1.0}}),
       ChartChoice{ChartKind::Line, 1, {2}}},
      {"an invoice page: keys first, the date later, the total over it",
       result_of({"invoice_id", "customer_id", "invoice_date", "billing_city", "total"},
                 {{std::int64_t{1}, std::int64_t{7}, std::string("2024-01-03 00:00:00"),
                   std::string("Oslo"), std::string("1.98")},
                  {std::int64_t{2}, std::int64_t{4}, null, std::string("Lyon"), 3.96}}),
       ChartChoice{ChartKind::Line, 2, {4}}},
      {"two times: the first is the axis, the other is not drawn",
       result_of({"amount", "shipped", "ordered"},
                 {{2.5, std::string("2024-01-05"), std::string("2024-01-01")}}),
       ChartChoice{ChartKind::Line, 1, {0}}},
      {"two numbers: a scatter plot",
       result_of({"length", "price"}, {{std::int64_t{343719}, 0.99}, {null, 1.99}}),
       ChartChoice{ChartKind::Scatter, 0, {1}}},
      {"one number: a histogram",
       result_of({"milliseconds"}, {{std::int64_t{343719}}, {std::int64_t{1}}}),
       ChartChoice{ChartKind::Histogram, 0, {0}}},
      {"no number: nothing to draw",
       result_of({"name", "at"}, {{std::string("a"), std::string("2024-01-01")}}), std::nullopt},
      {"NULLs only: a label column, nothing to draw",
       result_of({"nothing"}, {{null}, {null}}), std::nullopt},
      {"no rows", result_of({"n"}, {}), std::nullopt},
  };
  for (const ShapeCase& each : cases) {
    SCOPED_TRACE(each.name);
    // The whole optional is compared, so the kind, the axis and the value columns must all match,
    // and a nullopt must match exactly.
    EXPECT_EQ(choose_chart(each.result), each.expected);
  }
}

TEST(ChartChoiceTest, ReadsNumbersAndTimesOnlyWhenTheWholeTextIsOne) {
  const double day = 86400;
  const double march_5 = 19787 * day;  // 2024-03-05
  // An offset is subtracted to reach UTC: 14:30:15+02 becomes 12:30:15, and 14:30:15-05:30 becomes
  // 20:00:15. 1969-12-31 gives -86400. An impossible date, an hour of 25, trailing text and the
  // compact 20240305 are all rejected.
  const std::vector<std::pair<std::string, std::optional<double>>> times = {
      {"2024-03-05", march_5},
      {"2024-03-05 14:30", march_5 + 14 * 3600 + 30 * 60},
      {"2024-03-05T14:30:15.5", march_5 + 14 * 3600 + 30 * 60 + 15.5},
      {"2024-03-05 14:30:15+02", march_5 + 12 * 3600 + 30 * 60 + 15},
      {"2024-03-05 14:30:15-05:30", march_5 + 20 * 3600 + 15},
      {"2024-03-05T00:00:00Z", march_5},
      {"1969-12-31", -day},
      {"2024-02-30", std::nullopt},
      {"2024-03-05 25:00", std::nullopt},
      {"2024-03-05 junk", std::nullopt},
      {"20240305", std::nullopt},
  };
  for (const auto& [text, expected] : times) {
    SCOPED_TRACE(text);
    EXPECT_EQ(chart_time(CellValue(text)), expected);
  }
  // The whole text must be a number, so "12 apples" and "" are rejected. An integer cell converts
  // directly and NULL gives nothing.
  EXPECT_EQ(chart_number(CellValue(std::string("12.50"))), 12.5);
  EXPECT_EQ(chart_number(CellValue(std::string("-1e3"))), -1000.0);
  EXPECT_EQ(chart_number(CellValue(std::int64_t{7})), 7.0);
  EXPECT_EQ(chart_number(CellValue(std::string("12 apples"))), std::nullopt);
  EXPECT_EQ(chart_number(CellValue(std::string(""))), std::nullopt);
  EXPECT_EQ(chart_number(CellValue(NullCell{})), std::nullopt);
}

}  // namespace
}  // namespace db_client
