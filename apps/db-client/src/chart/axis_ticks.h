// Where an axis puts its ticks and what it writes under them: numbers at steps of 1, 2 or 5
// times a power of ten, and times at calendar steps (seconds up to decades).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace db_client {

struct AxisTick {
  double value = 0.0;  // a number, or seconds since 1970-01-01 00:00 on a time axis
  std::string label;
  friend bool operator==(const AxisTick&, const AxisTick&) = default;
};

// Ticks at a step of 1, 2 or 5 × 10^k, the fewest that cover [low, high] with at most
// `most` ticks (at least 2); the first tick is at or below `low` and the last at or above
// `high`, so the ticks are also the axis's ends. A single value gets an axis around it; a
// range that is not finite gets none. Labels group thousands ("12,500"), show as many
// decimals as the step needs ("0.25"), and turn to exponents beyond 10^15 or below 10^-6
// ("2e+20").
std::vector<AxisTick> number_ticks(double low, double high, int most);

// Ticks at the calendar step (1, 5, 15, 30 seconds or minutes; 1, 3, 6, 12 hours; 1, 2, 7
// days; 1, 3, 6 months; 1, 2, 5, 10, … years) giving at most `most` ticks over [low, high]
// (seconds since 1970, UTC), each on a boundary of its unit. Labels: "2024", "2024-03",
// "2024-03-05", "2024-03-05 14:00" (a time step: the date only on the first tick and where
// the day changes, "14:30" otherwise) and ":15" seconds as "14:30:15".
std::vector<AxisTick> time_ticks(double low, double high, int most);

// A value as a hover or a description writes it: thousands grouped, at most four decimals
// with trailing zeros dropped ("4,210", "0.0625", "-3.5"), exponents beyond 10^15.
std::string value_label(double value);

// A time as a hover writes it: "2024-03-05", with " 14:30:15" unless it is midnight.
std::string time_label(double seconds);

}  // namespace db_client
