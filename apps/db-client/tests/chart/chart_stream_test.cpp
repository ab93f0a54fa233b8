// A chart reduced as the rows stream in, against the chart of the same rows held whole: the
// same bars and histogram, the same short line; long lines and scatter plots kept small.
#include "chart/chart_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "chart_result.h"

namespace db_client {
namespace {

using testing::result_of;

// Streams `result` into `stream` as an engine does: each value as its text.
void stream_rows(const QueryResult& result, ChartStream& stream) {
  // If the stream refuses the columns the helper fails at once. An ASSERT here returns only from
  // this void helper, so the calling test goes on after it.
  ASSERT_TRUE(stream.begin(result.columns));
  std::vector<std::string> texts;
  std::vector<StreamedField> fields;
  for (const ResultRow& row : result.rows) {
    texts.clear();
    fields.clear();
    for (const CellValue& cell : row) {
      // A NULL cell's text is empty; that it is NULL travels in the field's kind instead.
      texts.push_back(std::holds_alternative<NullCell>(cell) ? std::string() : cell_text(cell));
    }
    // Every text of the row is built in the pass above before any field is made, so `texts` is
    // never grown while fields are taken from it.
    for (std::size_t column = 0; column < row.size(); ++column) {
      const CellValue& cell = row[column];
      // A cell that is neither NULL nor text, such as an int64, goes in as Number with its printed
      // digits, the way a server sends values as text.
      const FieldKind kind = std::holds_alternative<NullCell>(cell)     ? FieldKind::Null
                             : std::holds_alternative<std::string>(cell) ? FieldKind::Text
                                                                         : FieldKind::Number;
      fields.push_back({kind, texts[column]});
    }
    // Every row must be accepted; row() returns false only when the stream refuses it, as the stop
    // flag shows below.
    ASSERT_TRUE(stream.row(fields));
  }
}

// Compares the streamed chart with the chart built from the whole result, field by field; x must
// match exactly.
void expect_same(const ChartData& streamed, const ChartData& whole) {
  EXPECT_EQ(streamed.kind, whole.kind);
  EXPECT_EQ(streamed.x_name, whole.x_name);
  EXPECT_EQ(streamed.x_is_time, whole.x_is_time);
  EXPECT_EQ(streamed.categories, whole.categories);
  ASSERT_EQ(streamed.series.size(), whole.series.size());
  for (std::size_t series = 0; series < whole.series.size(); ++series) {
    EXPECT_EQ(streamed.series[series].name, whole.series[series].name);
    ASSERT_EQ(streamed.series[series].points.size(), whole.series[series].points.size());
    for (std::size_t point = 0; point < whole.series[series].points.size(); ++point) {
      const ChartPoint& got = streamed.series[series].points[point];
      const ChartPoint& wanted = whole.series[series].points[point];
      EXPECT_EQ(got.x, wanted.x) << series << " " << point;
      // A sum ("other") may be added up in another order.
      EXPECT_NEAR(got.y, wanted.y, 1e-9 * std::max(1.0, std::abs(wanted.y))) << series << " " << point;
    }
  }
  EXPECT_EQ(streamed.left_out, whole.left_out);
  // The streamed chart must report no sampling, since every case here is drawn whole.
  EXPECT_EQ(streamed.sampled_from, 0u);
}

// Formats a count of hundredths as a decimal with two fraction digits: -1205 gives "-12.05" and 7
// gives "0.07".
std::string cents(long long value) {
  const char* sign = value < 0 ? "-" : "";
  value = std::llabs(value);
  std::string fraction = std::to_string(value % 100);
  return sign + std::to_string(value / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction;
}

// One case: a label for the trace, the result, and the chart choice that both paths draw with.
struct KindCase {
  std::string name;
  QueryResult result;
  ChartChoice choice;
};

// Each kind is drawn twice from the same rows, once by chart_data over the whole result and once
// through ChartStream, and the two charts must agree.
TEST(ChartStreamTest, EachKindDrawsWhatTheRowsHeldWholeDraw) {
  const CellValue null = NullCell{};
  std::vector<ResultRow> labelled;  // ties, NULLs, negatives, more labels than bars
  std::vector<ResultRow> amounts;   // decimals as a server's text, values on the bins' edges
  std::vector<ResultRow> dated;     // days out of order, a NULL now and then
  for (long long row = 0; row < 200'000; ++row) {
    // Spread steps by 7,919 modulo 100,003 and is shifted down by 20,000, giving values from
    // -20,000 to 80,002 in no order; row 1 gives 7,919 - 20,000 = -12,081.
    const long long spread = (row * 7919) % 100'003 - 20'000;
    if (row < 3'000) {
      // Labels cycle every 2,400 rows, so rows 2,400 to 2,999 repeat k0 to k599. Every 97th n is
      // NULL, and n = spread % 500 keeps spread's sign.
      labelled.push_back({std::string("k" + std::to_string(row % 2'400)),
                          row % 97 == 0 ? null : CellValue(std::int64_t{spread % 500}),
                          std::string(cents(spread))});
    }
    // All 200,000 rows feed the histograms. Every 1,000th amount is NULL, and round is (row % 50)
    // * 100, so whole hundreds from 0 to 4,900.
    amounts.push_back({row % 1'000 == 0 ? null : CellValue(std::string(cents(spread))),
                       std::int64_t{row % 50 * 100}});
    if (row < 12'000) {
      // Day offsets of (row * 4,241) % 12,000 from 2000-01-01 scatter the dates out of order
      // across about 33 years.
      const std::chrono::year_month_day day{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1} +
                                            std::chrono::days{(row * 4'241) % 12'000}};
      // Sixteen bytes hold the ten characters of YYYY-MM-DD plus the terminator.
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                    static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
      // Every 501st day is NULL.
      dated.push_back({row % 501 == 0 ? null : CellValue(std::string(text)),
                       CellValue(std::int64_t{spread})});
    }
  }
  const std::vector<KindCase> cases = {
      {"bars: the 50 largest in row order, the rest as other",
       result_of({"label", "n", "amount"}, labelled), ChartChoice{ChartKind::Bars, 0, {1, 2}}},
      {"histogram of decimals", result_of({"amount", "round"}, amounts),
       ChartChoice{ChartKind::Histogram, 0, {0}}},
      {"histogram of whole hundreds, each on a bin's edge", result_of({"amount", "round"}, amounts),
       ChartChoice{ChartKind::Histogram, 1, {1}}},
      {"a line over days, short enough to keep every point", result_of({"day", "value"}, dated),
       ChartChoice{ChartKind::Line, 0, {1}}},
      {"a scatter plot of fewer points than its sample",
       result_of({"label", "n", "amount"}, labelled), ChartChoice{ChartKind::Scatter, 1, {2}}},
  };
  for (const KindCase& each : cases) {
    SCOPED_TRACE(each.name);
    // The whole chart is built first, and its x_is_time is handed to the stream so both treat the
    // x axis the same way.
    const ChartData whole = chart_data(each.result, each.choice);
    StreamProgress progress;
    ChartStream stream(each.choice, whole.x_is_time, &progress);
    stream_rows(each.result, stream);
    expect_same(stream.data(), whole);
    // Progress must count each streamed row once.
    EXPECT_EQ(progress.rows.load(), each.result.rows.size());
  }
}

// A wave with one spike, the y of each x known, so every kept point can be checked as real.
double wave(double x) { return std::round(std::sin(x * 0.0007) * 1000) + (x == 123'457 ? 9'000 : 0); }

// Runs twice, once in x order and once shuffled. 7,919 shares no factor with 400,000 (2^7 * 5^5),
// so the shuffle visits every x from 0 to 399,999 exactly once.
TEST(ChartStreamTest, ALongLineKeepsItsEndsAndExtremesInBoundedPoints) {
  for (const bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "rows in no order" : "rows in time order");
    ChartStream stream(ChartChoice{ChartKind::Line, 0, {1}}, false, nullptr);
    ASSERT_TRUE(stream.begin(std::vector<std::string>{"x", "y"}));
    constexpr long long kRows = 400'000;
    for (long long row = 0; row < kRows; ++row) {
      const long long x = shuffled ? (row * 7'919) % kRows : row;
      const std::string x_text = std::to_string(x);
      const std::string y_text = std::to_string(static_cast<long long>(wave(x)));
      const StreamedField fields[] = {{FieldKind::Number, x_text}, {FieldKind::Number, y_text}};
      ASSERT_TRUE(stream.row(fields));
    }
    const ChartData data = stream.data();
    ASSERT_EQ(data.series.size(), 1u);
    const std::vector<ChartPoint>& kept = data.series[0].points;
    // The kept line stays within 4 * 4,096 = 16,384 points, however many rows arrive.
    EXPECT_LE(kept.size(), 4u * 4'096);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                               [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; }));
    // The first and last x are kept exactly, with their real y.
    EXPECT_EQ(kept.front(), (ChartPoint{0, wave(0)}));
    EXPECT_EQ(kept.back(), (ChartPoint{kRows - 1, wave(kRows - 1)}));
    // The single spike at x = 123,457, raised by 9,000, must survive the reduction.
    EXPECT_NE(std::find(kept.begin(), kept.end(), ChartPoint{123'457, wave(123'457)}), kept.end());
    // sin reaches -1 within the range (near x = 6,732) and rounds to -1000, so the lowest kept y
    // must be that minimum.
    EXPECT_EQ(std::min_element(kept.begin(), kept.end(),
                               [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; })
                  ->y,
              -1000);
    // No kept point is made up: each y equals the wave at its x.
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(),
                            [](const ChartPoint& point) { return point.y == wave(point.x); }));
  }
}

// A 100,000-point scatter keeps exactly kScatterSample points and records how many rows it sampled
// from. After that, setting the stop flag makes row() refuse.
TEST(ChartStreamTest, AScatterOfManyPointsDrawsAnEvenSampleAndTheStopFlagEndsTheStream) {
  StreamProgress progress;
  ChartStream stream(ChartChoice{ChartKind::Scatter, 0, {1}}, false, &progress);
  ASSERT_TRUE(stream.begin(std::vector<std::string>{"x", "y"}));
  constexpr long long kRows = 100'000;
  for (long long row = 0; row < kRows; ++row) {
    const std::string x_text = std::to_string(row);
    const std::string y_text = std::to_string(static_cast<long long>(wave(row)));
    const StreamedField fields[] = {{FieldKind::Number, x_text}, {FieldKind::Number, y_text}};
    ASSERT_TRUE(stream.row(fields));
  }
  const ChartData data = stream.data();
  const std::vector<ChartPoint>& kept = data.series.at(0).points;
  EXPECT_EQ(kept.size(), kScatterSample);
  EXPECT_EQ(data.sampled_from, static_cast<std::uint64_t>(kRows));
  EXPECT_TRUE(std::all_of(kept.begin(), kept.end(),
                          [](const ChartPoint& point) { return point.y == wave(point.x); }));
  // Each fifth of the rows holds about a fifth of the sample.
  for (int fifth = 0; fifth < 5; ++fifth) {
    // Fifth k covers x from k * 20,000 up to, but not including, (k + 1) * 20,000.
    const auto in_fifth = std::count_if(kept.begin(), kept.end(), [&](const ChartPoint& point) {
      return point.x >= fifth * kRows / 5 && point.x < (fifth + 1) * kRows / 5;
    });
    // The allowed drift is a fifth of each fifth's share: sample / 5, plus or minus sample / 25.
    EXPECT_NEAR(static_cast<double>(in_fifth), kScatterSample / 5.0, kScatterSample / 25.0) << fifth;
  }

  // Once stop is set, the next row is refused and not counted, so rows stays at 100,000.
  progress.stop = true;
  const StreamedField fields[] = {{FieldKind::Number, "1"}, {FieldKind::Number, "2"}};
  EXPECT_FALSE(stream.row(fields));
  EXPECT_EQ(progress.rows.load(), static_cast<std::uint64_t>(kRows));
}

}  // namespace
}  // namespace db_client
