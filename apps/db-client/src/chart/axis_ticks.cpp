/*
 * Chooses and labels the ticks of chart axes. number_ticks tries steps of 1, 2 and 5 times a power
 * of ten, starting one power below span ÷ most, and keeps the first step whose ticks, rounded
 * outward to enclose [low, high], number at most `most`. time_ticks does the same over whole
 * seconds since 1970, with a fixed ladder of clock and calendar steps followed by years in 1, 2
 * and 5 times powers of ten, keeping only ticks inside the range. value_label and time_label
 * format single values in the same styles.
 */
#include "chart/axis_ticks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include "model/count_text.h"

namespace db_client {
namespace {

// Beyond these a label is written with an exponent.
constexpr double kLargestPlain = 1e15;
constexpr double kSmallestPlainStep = 1e-6;

// Takes fixed-format text, groups only the digits between a leading '-' and the '.', then puts
// both back, e.g. "-12345.50" groups "12345" and keeps ".50" and the sign.
std::string grouped_integer_part(std::string digits) {
  const bool negative = !digits.empty() && digits.front() == '-';
  const std::size_t point = digits.find('.');
  const std::string whole = digits.substr(negative ? 1 : 0, point == std::string::npos
                                                                 ? std::string::npos
                                                                 : point - (negative ? 1 : 0));
  std::string grouped = grouped_count(std::stoull(whole));
  if (point != std::string::npos) {
    grouped += digits.substr(point);
  }
  return negative ? "-" + grouped : grouped;
}

std::string number_label(double value, int decimals, bool exponent) {
  // -0.0 compares equal to 0.0, so this assignment turns a negative zero into a positive one.
  if (value == 0.0) {
    value = 0.0;  // never "-0"
  }
  std::array<char, 64> buffer{};
  // The exponent form keeps three significant digits, e.g. 1.5e15 is written "1.5e+15"; the fixed
  // form uses exactly `decimals` places.
  const auto written =
      exponent ? std::to_chars(buffer.begin(), buffer.end(), value, std::chars_format::general, 3)
               : std::to_chars(buffer.begin(), buffer.end(), value, std::chars_format::fixed,
                               decimals);
  std::string text(buffer.begin(), written.ptr);
  return exponent ? text : grouped_integer_part(std::move(text));
}

// m × 10^exponent as exactly as a double allows (10^-1 is not exact, 1/10 is rounded once).
double scaled(double multiple, int exponent) {
  return exponent >= 0 ? multiple * std::pow(10.0, exponent) : multiple / std::pow(10.0, -exponent);
}

}  // namespace

// Non-finite bounds give no ticks, and `most` below 2 is raised to 2.
std::vector<AxisTick> number_ticks(double low, double high, int most) {
  if (!std::isfinite(low) || !std::isfinite(high)) {
    return {};
  }
  most = std::max(most, 2);
  if (low > high) {
    std::swap(low, high);
  }
  // A span too small against the values to give distinct ticks is one value.
  if (high - low <= std::abs(high) * 1e-12) {
    const double pad = low == 0.0 ? 1.0 : std::abs(low) / 10.0;
    low -= pad;
    high += pad;
  }
  // The search starts one power of ten below the ideal step and only climbs, so the first fit is
  // the finest one. Example: [0, 100] with most 5 starts at exponent 0; 1, 2, 5, 10 and 20 give
  // 101, 51, 21, 11 and 6 ticks, and 50 gives 0, 50 and 100. The loop has no exit test: it ends
  // because larger steps give fewer ticks.
  const int start_exponent = static_cast<int>(std::floor(std::log10((high - low) / most))) - 1;
  for (int exponent = start_exponent;; ++exponent) {
    for (const int multiple : {1, 2, 5}) {
      const double step = scaled(multiple, exponent);
      // A bound within rounding of a tick is on it (0.0012 / 0.0001 is 11.999…).
      constexpr double kOnTick = 1e-9;
      const double first = std::floor(low / step + kOnTick);
      const double last = std::ceil(high / step - kOnTick);
      // Both ends count, and first and last may lie outside [low, high], so the outer ticks
      // enclose the range.
      if (last - first + 1 > most) {
        continue;
      }
      const double largest = std::max(std::abs(first), std::abs(last)) * step;
      const bool exponent_labels = largest >= kLargestPlain || step < kSmallestPlainStep;
      std::vector<AxisTick> ticks;
      for (double index = first; index <= last; ++index) {
        // For negative exponents the value is divided once instead of multiplied by an inexact
        // step: 3 × 1 / 10 gives 0.3, where 3 × 0.1 gives 0.30000000000000004. The decimals follow
        // the step, so step 0.05 shows two places.
        const double value = exponent >= 0 ? index * step : index * multiple / std::pow(10.0, -exponent);
        ticks.push_back({value, number_label(value, std::max(0, -exponent), exponent_labels)});
      }
      return ticks;
    }
  }
}

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// 1970-01-05 was a Monday: weeks start there.
constexpr std::int64_t kFirstMonday = 4 * kDay;
// About ±28,000 years around 1970, inside the calendar's range: beyond it a time axis gets no
// ticks.
constexpr double kTimeLimit = 9e11;

enum class TimeUnit { Second, Minute, Hour, Day, Month, Year };

struct TimeStep {
  TimeUnit unit;
  std::int64_t count;  // of the unit
};

// Integer division truncates toward zero, so an overshooting quotient is lowered by one: -7 / 2
// gives -3, -3 × 2 > -7, so -4. All callers here pass a positive divisor.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

std::int64_t ceil_div(std::int64_t value, std::int64_t divisor) {
  return -floor_div(-value, divisor);
}

// Months and years vary in length, so they are handled through month indexes in step_ticks and
// never reach a real use of this 0.
std::int64_t fixed_seconds(TimeStep step) {
  switch (step.unit) {
    case TimeUnit::Second:
      return step.count;
    case TimeUnit::Minute:
      return step.count * kMinute;
    case TimeUnit::Hour:
      return step.count * kHour;
    case TimeUnit::Day:
      return step.count * kDay;
    case TimeUnit::Month:
    case TimeUnit::Year:
      break;
  }
  return 0;
}

// Whole months since 1970-01 of the month holding `seconds`.
std::int64_t month_index(std::int64_t seconds) {
  // Example: second 0 is in 1970-01, index 0; any second in 1971-03 gives 12 + 2 = 14.
  const year_month_day date{sys_days{days{floor_div(seconds, kDay)}}};
  return (static_cast<int>(date.year()) - 1970) * 12 + static_cast<int>(unsigned(date.month())) - 1;
}

std::int64_t month_start(std::int64_t index) {
  const std::int64_t year = 1970 + floor_div(index, 12);
  // Floor division keeps negative indexes valid: index -1 is year 1969, month 12.
  const unsigned month = static_cast<unsigned>(index - floor_div(index, 12) * 12) + 1;
  const sys_days day{std::chrono::year{static_cast<int>(year)} / std::chrono::month{month} / 1};
  return std::int64_t{day.time_since_epoch().count()} * kDay;
}

// The ticks of `step` within [low, high], or nullopt when there would be more than `most`.
std::optional<std::vector<std::int64_t>> step_ticks(TimeStep step, std::int64_t low,
                                                    std::int64_t high, int most) {
  std::vector<std::int64_t> ticks;
  if (step.unit == TimeUnit::Month || step.unit == TimeUnit::Year) {
    const std::int64_t months = step.unit == TimeUnit::Year ? step.count * 12 : step.count;
    // Month indexes counted from year 0, so that "every 5 years" falls on 2020, 2025, …
    constexpr std::int64_t kFromYearZero = 1970 * 12;
    // The first multiple of the step at or after low's month; if that month began before low, the
    // tick would fall below the range, so the next one is taken. Example: yearly ticks from
    // mid-January 2020 round to 2020-01, which starts before low, so the first tick is 2021-01-01.
    std::int64_t index = ceil_div(month_index(low) + kFromYearZero, months) * months;
    if (month_start(index - kFromYearZero) < low) {
      index += months;
    }
    const std::int64_t last = floor_div(month_index(high) + kFromYearZero, months) * months;
    // The count is checked only when at least one tick exists, so a range holding none returns an
    // empty list, not nullopt, and time_ticks accepts it.
    if (last >= index && (last - index) / months + 1 > most) {
      return std::nullopt;
    }
    for (; index <= last; index += months) {
      ticks.push_back(month_start(index - kFromYearZero));
    }
    return ticks;
  }
  const std::int64_t seconds = fixed_seconds(step);
  // Weekly ticks count from the first Monday, so they fall on Mondays; other steps count from
  // 1970-01-01.
  const std::int64_t origin = step.unit == TimeUnit::Day && step.count == 7 ? kFirstMonday : 0;
  const std::int64_t first = ceil_div(low - origin, seconds);
  const std::int64_t last = floor_div(high - origin, seconds);
  if (last - first + 1 > most) {
    return std::nullopt;
  }
  for (std::int64_t index = first; index <= last; ++index) {
    ticks.push_back(origin + index * seconds);
  }
  return ticks;
}

// A clock or calendar field below 100, with a leading zero.
std::string two_digits(long value) {
  // Valid only for 0 to 99.
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string date_text(std::int64_t seconds, TimeUnit unit) {
  const year_month_day date{sys_days{days{floor_div(seconds, kDay)}}};
  std::string text = std::to_string(static_cast<int>(date.year()));
  if (unit != TimeUnit::Year) {
    text += "-" + two_digits(static_cast<long>(unsigned(date.month())));
  }
  if (unit != TimeUnit::Year && unit != TimeUnit::Month) {
    text += "-" + two_digits(static_cast<long>(unsigned(date.day())));
  }
  return text;
}

std::string clock_text(std::int64_t seconds, TimeUnit unit) {
  // Floor division keeps the time of day in [0, kDay) before 1970 too: second -1 gives 86399,
  // "23:59".
  const std::int64_t of_day = seconds - floor_div(seconds, kDay) * kDay;
  std::string text = two_digits(of_day / kHour) + ":" + two_digits(of_day % kHour / kMinute);
  if (unit == TimeUnit::Second) {
    text += ":" + two_digits(of_day % kMinute);
  }
  return text;
}

}  // namespace

std::vector<AxisTick> time_ticks(double low, double high, int most) {
  if (!std::isfinite(low) || !std::isfinite(high) || std::abs(low) > kTimeLimit ||
      std::abs(high) > kTimeLimit) {
    return {};
  }
  if (low > high) {
    std::swap(low, high);
  }
  most = std::max(most, 2);
  // The bounds are rounded inward to whole seconds. Example: [10.2, 10.8] gives first 11 and last
  // 10, so the single tick sits at 10 with time_label's text.
  const auto first_second = static_cast<std::int64_t>(std::ceil(low));
  const auto last_second = static_cast<std::int64_t>(std::floor(high));
  if (first_second >= last_second) {
    // One moment: its date, and its time of day unless it is midnight.
    return {{std::floor(low), time_label(low)}};
  }
  // Finest first, so the first step that fits `most` is kept; ranges too long for six-month steps
  // go on to the year loop.
  static constexpr std::array kSteps = {
      TimeStep{TimeUnit::Second, 1},  TimeStep{TimeUnit::Second, 5},
      TimeStep{TimeUnit::Second, 15}, TimeStep{TimeUnit::Second, 30},
      TimeStep{TimeUnit::Minute, 1},  TimeStep{TimeUnit::Minute, 5},
      TimeStep{TimeUnit::Minute, 15}, TimeStep{TimeUnit::Minute, 30},
      TimeStep{TimeUnit::Hour, 1},    TimeStep{TimeUnit::Hour, 3},
      TimeStep{TimeUnit::Hour, 6},    TimeStep{TimeUnit::Hour, 12},
      TimeStep{TimeUnit::Day, 1},     TimeStep{TimeUnit::Day, 2},
      TimeStep{TimeUnit::Day, 7},     TimeStep{TimeUnit::Month, 1},
      TimeStep{TimeUnit::Month, 3},   TimeStep{TimeUnit::Month, 6},
  };
  std::optional<std::vector<std::int64_t>> seconds;
  TimeStep chosen{TimeUnit::Year, 1};
  for (const TimeStep step : kSteps) {
    if ((seconds = step_ticks(step, first_second, last_second, most))) {
      chosen = step;
      break;
    }
  }
  // Tries 1, 2, 5, 10, 20, 50 … years; since kTimeLimit bounds the range, a large enough step
  // always fits.
  for (std::int64_t years = 1; !seconds; years *= 10) {
    for (const std::int64_t multiple : {1, 2, 5}) {
      chosen = {TimeUnit::Year, years * multiple};
      if ((seconds = step_ticks(chosen, first_second, last_second, most))) {
        break;
      }
    }
  }
  std::vector<AxisTick> ticks;
  const bool clock = chosen.unit == TimeUnit::Second || chosen.unit == TimeUnit::Minute ||
                     chosen.unit == TimeUnit::Hour;
  std::int64_t day_shown = 0;
  for (const std::int64_t at : *seconds) {
    std::string label;
    if (!clock) {
      label = date_text(at, chosen.unit);
    } else {
      const std::int64_t day = floor_div(at, kDay);
      // The first tick, and each tick on a new day, carries the date. Example: six-hour ticks from
      // 18:00 read "date 18:00", then "next date 00:00", then "06:00".
      label = ticks.empty() || day != day_shown
                  ? date_text(at, TimeUnit::Day) + " " + clock_text(at, chosen.unit)
                  : clock_text(at, chosen.unit);
      day_shown = day;
    }
    ticks.push_back({static_cast<double>(at), std::move(label)});
  }
  return ticks;
}

// Large or non-finite values take the exponent form; others get four decimals with trailing zeros
// and a bare point trimmed: 2.5 gives "2.5000" and then "2.5", and 3 gives "3". A tiny negative
// value gives "-0.0000", which trims to "-0" and is returned as "0".
std::string value_label(double value) {
  if (!std::isfinite(value) || std::abs(value) >= kLargestPlain) {
    return number_label(value, 0, true);
  }
  std::string text = number_label(value, 4, false);
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

// Out-of-range values fall back to value_label. Midnight shows only the date; otherwise the date
// and time to the second, e.g. 129600 gives "1970-01-02 12:00:00".
std::string time_label(double seconds) {
  if (!std::isfinite(seconds) || std::abs(seconds) > kTimeLimit) {
    return value_label(seconds);
  }
  const auto at = static_cast<std::int64_t>(std::floor(seconds));
  const bool midnight = at == floor_div(at, kDay) * kDay;
  return midnight ? date_text(at, TimeUnit::Day)
                  : date_text(at, TimeUnit::Day) + " " + clock_text(at, TimeUnit::Second);
}

}  // namespace db_client
