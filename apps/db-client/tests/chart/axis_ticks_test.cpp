// Axis ticks as a reader sees them: the values and their labels for ranges people chart.
#include "chart/axis_ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace db_client {
namespace {

// Collects the labels in tick order, so a whole axis compares against one expected vector.
std::vector<std::string> labels(const std::vector<AxisTick>& ticks) {
  std::vector<std::string> texts;
  for (const AxisTick& tick : ticks) {
    texts.push_back(tick.label);
  }
  return texts;
}

// `most` is the largest number of ticks asked for. An empty `expected` means no ticks at all.
struct NumberCase {
  double low;
  double high;
  int most;
  std::vector<std::string> expected;
};

TEST(AxisTicksTest, NumbersStepByOneTwoOrFiveAndCoverTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 3..97 with at most 6 ticks steps by 20 and widens outward to 0..100. 42..42 becomes
  // 37.8..46.2, which steps by 5 to 35..50. A NaN or infinite bound gives no ticks.
  const std::vector<NumberCase> cases = {
      {0, 100, 6, {"0", "20", "40", "60", "80", "100"}},
      {3, 97, 6, {"0", "20", "40", "60", "80", "100"}},
      {-7, 12, 5, {"-10", "0", "10", "20"}},
      {-0.3, -0.05, 6, {"-0.30", "-0.25", "-0.20", "-0.15", "-0.10", "-0.05"}},
      {0.0012, 0.0019, 5, {"0.0012", "0.0014", "0.0016", "0.0018", "0.0020"}},
      {0, 2'500'000, 6, {"0", "500,000", "1,000,000", "1,500,000", "2,000,000", "2,500,000"}},
      {0, 4e20, 5, {"0", "1e+20", "2e+20", "3e+20", "4e+20"}},
      {1e-9, 4e-9, 4, {"1e-09", "2e-09", "3e-09", "4e-09"}},
      // A single value gets an axis around it (±10%); zero alone, one from -1 to 1.
      {42, 42, 5, {"35", "40", "45", "50"}},
      {0, 0, 3, {"-1", "0", "1"}},
      {nan, 5, 5, {}},
      {0, std::numeric_limits<double>::infinity(), 5, {}},
  };
  for (const NumberCase& each : cases) {
    SCOPED_TRACE(std::to_string(each.low) + " .. " + std::to_string(each.high));
    const std::vector<AxisTick> ticks = number_ticks(each.low, each.high, each.most);
    EXPECT_EQ(labels(ticks), each.expected);
    // Number ticks cover the range: the first tick is at or below the lower bound and the last at
    // or above the upper. A `most` below 2 still allows two ticks.
    if (!ticks.empty()) {
      EXPECT_LE(ticks.front().value, std::min(each.low, each.high));
      EXPECT_GE(ticks.back().value, std::max(each.low, each.high));
      EXPECT_LE(static_cast<int>(ticks.size()), std::max(each.most, 2));
    }
  }
}

TEST(AxisTicksTest, NumberTickValuesAreTheRoundNumbersTheirLabelsSay) {
  const std::vector<AxisTick> ticks = number_ticks(0.1, 0.3, 3);
  ASSERT_EQ(labels(ticks), (std::vector<std::string>{"0.1", "0.2", "0.3"}));
  // The values are compared with ==. 3 × 0.1 in double is 0.30000000000000004, so the third tick
  // must be computed as the round value itself.
  EXPECT_EQ(ticks[2].value, 0.3);  // not 3 × 0.1
}

// Seconds since 1970 of a UTC date and time.
double at(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
  // sys_days counts days since 1970-01-01 in UTC. For example, 1970-01-02 06:00 gives 1 × 86400 +
  // 6 × 3600 = 108000.
  const std::chrono::sys_days date{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
  return static_cast<double>(date.time_since_epoch().count()) * 86400 + hour * 3600 +
         minute * 60 + second;
}

struct TimeCase {
  double low;
  double high;
  int most;
  std::vector<std::string> expected;
};

TEST(AxisTicksTest, TimesFallOnCalendarBoundaries) {
  // Only the first tick and a tick where the day changes carry the date. The seconds case starts
  // at 14:30:15 because 14:30:00 lies before the low bound of 14:30:02.
  const std::vector<TimeCase> cases = {
      // Across a day: hours, the date on the first tick and where the day changes.
      {at(2024, 3, 5, 18, 20), at(2024, 3, 6, 8), 6,
       {"2024-03-05 21:00", "2024-03-06 00:00", "03:00", "06:00"}},
      // Within a minute: seconds.
      {at(2024, 3, 5, 14, 30, 2), at(2024, 3, 5, 14, 30, 50), 4,
       {"2024-03-05 14:30:15", "14:30:30", "14:30:45"}},
      // Across a month: weeks start on Mondays.
      {at(2024, 2, 1), at(2024, 2, 29), 5, {"2024-02-05", "2024-02-12", "2024-02-19", "2024-02-26"}},
      // A year by quarters, then years by round steps.
      {at(2023, 12, 20), at(2024, 12, 1), 5, {"2024-01", "2024-04", "2024-07", "2024-10"}},
      {at(2001, 6, 1), at(2024, 6, 1), 6, {"2005", "2010", "2015", "2020"}},
      {at(1931, 1, 1), at(1969, 12, 31, 23), 5, {"1940", "1950", "1960"}},
      // One moment.
      {at(2024, 3, 5), at(2024, 3, 5), 5, {"2024-03-05"}},
      {at(2024, 3, 5, 9, 15, 7), at(2024, 3, 5, 9, 15, 7), 5, {"2024-03-05 09:15:07"}},
  };
  for (const TimeCase& each : cases) {
    SCOPED_TRACE(std::to_string(each.low) + " .. " + std::to_string(each.high));
    const std::vector<AxisTick> ticks = time_ticks(each.low, each.high, each.most);
    EXPECT_EQ(labels(ticks), each.expected);
    // Unlike number ticks, time ticks stay inside the range, from floor(low) up to high, rather
    // than widening it.
    for (const AxisTick& tick : ticks) {
      EXPECT_GE(tick.value, std::floor(each.low));
      EXPECT_LE(tick.value, each.high);
    }
  }
}

TEST(AxisTicksTest, TimesOutsideTheCalendarGetNoTicks) {
  // 1e300 seconds lies beyond any calendar year, so the axis gets no ticks, as with a NaN bound.
  EXPECT_TRUE(time_ticks(0, 1e300, 5).empty());
  EXPECT_TRUE(time_ticks(std::numeric_limits<double>::quiet_NaN(), 0, 5).empty());
}

}  // namespace
}  // namespace db_client
