/*
 * Writes decoded server values as display text: floats without an exponent, JSON compacted, and
 * dates, times of day and timestamps in ISO-like form. Dates pass through a day count after
 * 1970-01-01, which civil_from_days and days_from_civil convert to and from proleptic Gregorian
 * fields. timestamp_text splits microseconds after 2000-01-01 into a day and a time of day, then
 * hands them to date_text and time_of_day_text, which pad each field with append_padded.
 */
#include "engine_pg/detail/pg_display.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace db_client::pg_detail {
namespace {

// Floor division, for days and microseconds before the epoch.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  // C++ division truncates toward zero, so a negative value with a remainder steps one lower:
  // floor_div(-1, 7) is -1, where -1 / 7 is 0.
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count relative to 1970-01-01 (H. Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t days) {
  // Months are counted from March, so a leap day ends the shifted year; 146'097 is the number of
  // days in 400 Gregorian years. Trace for 0: era 4, day_of_era 135080, year_of_era 369,
  // day_of_year 306 and month_index 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

void append_padded(std::string& text, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    text.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  text += digits;
}

}  // namespace

std::string float_text(double value, bool single_precision) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  // to_chars in scientific form with no precision writes the shortest digits that read back as the
  // same value. With single_precision these are the digits of a float, so 0.1f shows as 0.1 rather
  // than its widened double; the point is then moved by the exponent.
  std::array<char, 32> buffer{};
  const auto converted =
      single_precision ? std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                       static_cast<float>(value), std::chars_format::scientific)
                       : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), converted.ptr);
  // The exponent is written as e, then a sign, then digits, so the digits start two characters
  // after the e.
  const std::size_t exponent_mark = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, exponent_mark);
  int exponent = 0;
  std::from_chars(scientific.data() + exponent_mark + 2, scientific.data() + scientific.size(),
                  exponent);
  if (scientific[exponent_mark + 1] == '-') {
    exponent = -exponent;
  }
  std::string text;
  if (mantissa.starts_with('-')) {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char character : mantissa) {
    if (character != '.') {
      digits += character;
    }
  }
  // The digits are d.ddd × 10^exponent: this many of them stand before the decimal point.
  const int integer_digits = exponent + 1;
  const int digit_count = static_cast<int>(digits.size());
  // Traces: 2.5e-3 has digits 25 and integer_digits -2, giving 0.0025; 1.2345e+02 has
  // integer_digits 3, giving 123.45.
  if (integer_digits <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-integer_digits), '0') + digits;
  } else if (integer_digits >= digit_count) {
    text += digits + std::string(static_cast<std::size_t>(integer_digits - digit_count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(integer_digits)) + "." +
            digits.substr(static_cast<std::size_t>(integer_digits));
  }
  return text;
}

std::expected<std::string, std::string> compact_json(std::string_view json) {
  // ordered_json keeps the keys in the order the server sent them.
  try {
    return nlohmann::ordered_json::parse(json).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// Inverse of civil_from_days: 2000-01-01 gives era 4 and day_of_era 146037, so 10957, the value of
// kPgEpochDays.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t month_index = month > 2 ? month - 3 : month + 9;
  const std::int64_t day_of_year = (153 * month_index + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 719'468;
}

std::string date_text(std::int64_t days_since_unix_epoch) {
  const CivilDate date = civil_from_days(days_since_unix_epoch);
  std::string text;
  // Year -1 (2 BC) shows as -0001 and year 10000 as +10000; append_padded never cuts a longer
  // year.
  if (date.year >= 0 && date.year <= 9999) {
    append_padded(text, date.year, 4);
  } else {
    text += date.year < 0 ? '-' : '+';
    append_padded(text, date.year < 0 ? -date.year : date.year, 4);
  }
  text += '-';
  append_padded(text, date.month, 2);
  text += '-';
  append_padded(text, date.day, 2);
  return text;
}

std::string time_of_day_text(std::int64_t micros) {
  std::string text;
  append_padded(text, micros / (3600 * kMicrosPerSecond), 2);
  text += ':';
  append_padded(text, micros / (60 * kMicrosPerSecond) % 60, 2);
  text += ':';
  append_padded(text, micros / kMicrosPerSecond % 60, 2);
  const std::int64_t fraction = micros % kMicrosPerSecond;
  // Whole milliseconds show three digits and other fractions six: 1'500'000 gives 00:00:01.500,
  // and 1'000'001 gives 00:00:01.000001.
  if (fraction != 0) {
    text += '.';
    if (fraction % 1000 == 0) {
      append_padded(text, fraction / 1000, 3);
    } else {
      append_padded(text, fraction, 6);
    }
  }
  return text;
}

std::string timestamp_text(std::int64_t micros_since_pg_epoch, char separator) {
  const std::int64_t days = floor_div(micros_since_pg_epoch, kMicrosPerDay);
  // The remainder, not micros - days * kMicrosPerDay, which overflows near the int64 limits.
  std::int64_t micros_of_day = micros_since_pg_epoch % kMicrosPerDay;
  // A negative remainder is moved into 0..kMicrosPerDay to match the floored day, so -1 gives day
  // -1 and 1999-12-31 23:59:59.999999.
  if (micros_of_day < 0) {
    micros_of_day += kMicrosPerDay;
  }
  return date_text(days + kPgEpochDays) + separator + time_of_day_text(micros_of_day);
}

}  // namespace db_client::pg_detail
