// The display texts of decoded values, shared by the readers of the binary and the text
// forms: floats, compact JSON, dates, times of day and timestamps.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace db_client::pg_detail {

// The server's epoch for dates and timestamps, 2000-01-01, in days after 1970-01-01.
inline constexpr std::int64_t kPgEpochDays = 10'957;
inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// The shortest digits that read back as the same value (as a float for single precision),
// written out without an exponent: 1e20 gives 100000000000000000000, 2.5e-3 gives 0.0025;
// "NaN", "inf", "-inf".
std::string float_text(double value, bool single_precision);

// The JSON text written back without white space, keys in their order; fails with the JSON
// reader's message.
std::expected<std::string, std::string> compact_json(std::string_view json);

// Days after 1970-01-01 of a proleptic Gregorian date (year 0 is 1 BC); month 1..12.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// YYYY-MM-DD; a year outside 0..9999 carries its sign and is padded to five characters.
std::string date_text(std::int64_t days_since_unix_epoch);

// HH:MM:SS, then ".mmm" or ".uuuuuu" (the fewest digits that are exact) when not whole;
// micros in 0..kMicrosPerDay.
std::string time_of_day_text(std::int64_t micros);

// The date and the time of day of a timestamp, joined by `separator`.
std::string timestamp_text(std::int64_t micros_since_pg_epoch, char separator);

}  // namespace db_client::pg_detail
