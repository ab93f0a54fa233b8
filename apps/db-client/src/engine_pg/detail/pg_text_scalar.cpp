/*
 * Parses the server's text format of the supported scalar types and returns the same display text
 * the binary decoders build, so values read either way look alike. scalar_text_from_text
 * dispatches on ScalarType. Numbers are parsed with from_chars and reformatted, text types pass
 * after a UTF-8 check, JSON is compacted, and UUIDs must match the canonical form. Dates and times
 * are read with TextCursor, turned into day counts and microseconds, and formatted by the
 * pg_display helpers. bytea_text_length counts the bytes of a bytea text without decoding it.
 */
#include "engine_pg/detail/pg_text_scalar.h"

#include <charconv>
#include <optional>

#include "engine_pg/detail/pg_display.h"
#include "model/utf8.h"

namespace db_client::pg_detail {
namespace {

// Reads a text front to back, never past its end.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  // position_ never passes text_.size(), because take and digits advance only over characters they
  // have matched.
  bool at_end() const { return position_ == text_.size(); }

  bool take(std::string_view expected) {
    if (!text_.substr(position_).starts_with(expected)) {
      return false;
    }
    position_ += expected.size();
    return true;
  }

  // Between `min_digits` and `max_digits` decimal digits as a number; nullopt, consuming
  // nothing, when fewer than `min_digits` stand here.
  std::optional<std::int64_t> digits(std::size_t min_digits, std::size_t max_digits) {
    std::size_t end = position_;
    // Stops at max_digits even when more digits follow and leaves them for the caller; a seventh
    // fraction digit, for example, then fails the at_end test.
    while (end < text_.size() && end - position_ < max_digits && text_[end] >= '0' &&
           text_[end] <= '9') {
      ++end;
    }
    if (end - position_ < min_digits) {
      return std::nullopt;
    }
    std::int64_t value = 0;
    for (; position_ < end; ++position_) {
      value = value * 10 + (text_[position_] - '0');
    }
    return value;
  }

  // A fraction of a second after the point: 1 to 6 digits as microseconds.
  std::optional<std::int64_t> micros_fraction() {
    const std::size_t start = position_;
    const auto value = digits(1, 6);
    if (!value) {
      return std::nullopt;
    }
    std::int64_t micros = *value;
    // Scales by ten for each digit short of six: .5 reads 5 and becomes 500000, and .123 becomes
    // 123000.
    for (std::size_t count = position_ - start; count < 6; ++count) {
      micros *= 10;
    }
    return micros;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// Years have at most 7 digits: the server's dates end in 5874897.
constexpr std::size_t kMaxYearDigits = 7;

// The fields of YYYY-MM-DD as written, the year counted before or after Christ: the " BC"
// that tells which stands after the time and offset.
struct DateFields {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Expects a year of 4 to 7 digits, then a two-digit month of 1..12 and a two-digit day of 1..31,
// each after a hyphen; on failure the cursor may be left partway through the text.
std::optional<DateFields> read_date(TextCursor& cursor) {
  const auto year = cursor.digits(4, kMaxYearDigits);
  if (!year || !cursor.take("-")) {
    return std::nullopt;
  }
  const auto month = cursor.digits(2, 2);
  if (!month || *month < 1 || *month > 12 || !cursor.take("-")) {
    return std::nullopt;
  }
  const auto day = cursor.digits(2, 2);
  if (!day || *day < 1 || *day > 31) {
    return std::nullopt;
  }
  return DateFields{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

// Days after 1970-01-01 of a date read before " BC" was known (1 BC is year 0).
std::optional<std::int64_t> date_days(const DateFields& date, bool before_christ) {
  // There is no year 0 BC. Otherwise year n BC becomes astronomical year 1 - n, so 1 BC is 0 and
  // 44 BC is -43.
  if (before_christ && date.year == 0) {
    return std::nullopt;
  }
  return days_from_civil(before_christ ? 1 - date.year : date.year, date.month, date.day);
}

// HH:MM:SS[.ffffff] as microseconds of the day; 24:00:00 is a valid time of day.
std::optional<std::int64_t> read_time_of_day(TextCursor& cursor) {
  // Hours are not range-checked on their own; the final total check rejects anything past
  // 24:00:00.
  const auto hours = cursor.digits(2, 2);
  if (!hours || !cursor.take(":")) {
    return std::nullopt;
  }
  const auto minutes = cursor.digits(2, 2);
  if (!minutes || *minutes > 59 || !cursor.take(":")) {
    return std::nullopt;
  }
  const auto seconds = cursor.digits(2, 2);
  if (!seconds || *seconds > 59) {
    return std::nullopt;
  }
  std::int64_t micros = ((*hours * 60 + *minutes) * 60 + *seconds) * kMicrosPerSecond;
  if (cursor.take(".")) {
    const auto fraction = cursor.micros_fraction();
    if (!fraction) {
      return std::nullopt;
    }
    micros += *fraction;
  }
  // 24:00:00 equals kMicrosPerDay and passes, while 24:00:00.000001 and 25:00:00 both fail.
  if (micros > kMicrosPerDay) {
    return std::nullopt;
  }
  return micros;
}

// The UTC offset of a timestamptz, +HH[:MM[:SS]] or -HH[:MM[:SS]], in seconds east of UTC.
std::optional<std::int64_t> read_utc_offset(TextCursor& cursor) {
  const bool west = cursor.take("-");
  if (!west && !cursor.take("+")) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  std::int64_t unit = 3600;
  // unit falls from 3600 to 60 to 1 for hours, minutes and seconds, and a missing colon ends the
  // offset early. +05:30 gives 19800, and -08 gives -28800.
  for (int part = 0; part < 3; ++part, unit /= 60) {
    if (part > 0 && !cursor.take(":")) {
      break;
    }
    const auto value = cursor.digits(2, 2);
    if (!value) {
      return std::nullopt;
    }
    seconds += *value * unit;
  }
  return west ? -seconds : seconds;
}

// Microseconds after 2000-01-01 00:00 UTC of a date, a time of day and an offset east of UTC;
// nullopt when that leaves the 64-bit range.
std::optional<std::int64_t> pg_epoch_micros(std::int64_t days_since_unix_epoch,
                                            std::int64_t micros_of_day,
                                            std::int64_t offset_seconds) {
  std::int64_t micros = 0;
  // The compiler's checked-arithmetic builtins catch overflow at each step. Subtracting the offset
  // turns local time into UTC, so 12:00 at +02 becomes 10:00 UTC.
  if (__builtin_mul_overflow(days_since_unix_epoch - kPgEpochDays, kMicrosPerDay, &micros) ||
      __builtin_add_overflow(micros, micros_of_day, &micros) ||
      __builtin_sub_overflow(micros, offset_seconds * kMicrosPerSecond, &micros)) {
    return std::nullopt;
  }
  return micros;
}

std::optional<std::string> iso_temporal_text(ScalarType type, std::string_view text) {
  // The infinite values are written as these two words; time has no infinite value.
  if (type != ScalarType::Time && (text == "infinity" || text == "-infinity")) {
    return std::string(text);
  }
  TextCursor cursor(text);
  if (type == ScalarType::Time) {
    const auto micros = read_time_of_day(cursor);
    if (!micros || !cursor.at_end()) {
      return std::nullopt;
    }
    return time_of_day_text(*micros);
  }
  const auto date = read_date(cursor);
  if (!date) {
    return std::nullopt;
  }
  std::optional<std::int64_t> micros_of_day = 0;
  std::optional<std::int64_t> offset = 0;
  // A date has no time or offset, so the zero defaults let it pass the checks. A timestamp needs a
  // space and a time, and a timestamptz also needs an offset right after the time.
  if (type != ScalarType::Date) {
    micros_of_day = cursor.take(" ") ? read_time_of_day(cursor) : std::nullopt;
    if (type == ScalarType::Timestamptz) {
      offset = read_utc_offset(cursor);
    }
  }
  // The era marker comes after the time and offset, so the year is fixed only once the whole text
  // has been read; any other trailing text fails at_end.
  const bool before_christ = cursor.take(" BC");
  if (!micros_of_day || !offset || !cursor.at_end()) {
    return std::nullopt;
  }
  const auto days = date_days(*date, before_christ);
  if (!days) {
    return std::nullopt;
  }
  if (type == ScalarType::Date) {
    return date_text(*days);
  }
  // Timestamps are rebuilt as microseconds after 2000-01-01 and formatted by the same helper as
  // binary values, so 2000-01-01 00:00:00+02 becomes 1999-12-31T22:00:00+00:00.
  const auto micros = pg_epoch_micros(*days, *micros_of_day, *offset);
  if (!micros) {
    return std::nullopt;
  }
  if (type == ScalarType::Timestamp) {
    return timestamp_text(*micros, ' ');
  }
  return timestamp_text(*micros, 'T') + "+00:00";
}

std::expected<std::string, std::string> utf8_text(std::string_view text) {
  if (auto error = utf8_error(text)) {
    return std::unexpected(std::move(*error));
  }
  return std::string(text);
}

bool is_hex_digit(char character) {
  return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
         (character >= 'A' && character <= 'F');
}

bool is_octal_digit(char character) {
  return character >= '0' && character <= '7';
}

// The canonical 8-4-4-4-12 form the server writes, lower-case.
bool is_uuid_text(std::string_view text) {
  // Only the 36-character lower-case form passes; upper-case digits or misplaced hyphens are
  // invalid.
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t index = 0; index < text.size(); ++index) {
    const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
    const char character = text[index];
    if (hyphen_place
            ? character != '-'
            : !((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<std::int64_t, std::string> parse_integer_text(ScalarType type, std::string_view text,
                                                            ValueSite site) {
  std::int64_t value = 0;
  // from_chars must consume the whole text as one int64, so a leading plus sign, spaces or
  // trailing characters make it invalid.
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
    return std::unexpected(invalid_value_message(type, site));
  }
  return value;
}

std::expected<double, std::string> parse_float_text(ScalarType type, std::string_view text,
                                                    ValueSite site) {
  const char* end = text.data() + text.size();
  if (type == ScalarType::Float4) {
    float value = 0;
    // Float4 is parsed as a float, so the value and its shortest digits are those of single
    // precision. from_chars accepts the same spellings as strtod, including NaN and Infinity in
    // any case.
    const auto parsed = std::from_chars(text.data(), end, value);
    if (parsed.ec == std::errc() && parsed.ptr == end) {
      return static_cast<double>(value);
    }
  } else if (type == ScalarType::Float8) {
    double value = 0;
    const auto parsed = std::from_chars(text.data(), end, value);
    if (parsed.ec == std::errc() && parsed.ptr == end) {
      return value;
    }
  }
  return std::unexpected(invalid_value_message(type, site));
}

std::expected<std::uint64_t, std::string> bytea_text_length(std::string_view text) {
  const std::string invalid = "invalid PostgreSQL bytea value";
  // Hex form is \x followed by an even number of hex digits of either case, two per byte, so
  // \x0aFF has length 2.
  if (text.starts_with("\\x")) {
    const std::string_view hex = text.substr(2);
    for (char character : hex) {
      if (!is_hex_digit(character)) {
        return std::unexpected(invalid);
      }
    }
    if (hex.size() % 2 != 0) {
      return std::unexpected(invalid);
    }
    return hex.size() / 2;
  }
  // Escape form: a backslash starts "\\" (one backslash) or "\ooo" (one byte in octal).
  std::uint64_t length = 0;
  // length rises once per pass: one byte for a plain character, a doubled backslash, or a
  // backslash with three octal digits. A lone backslash or a short octal run fails, and a\\b\001
  // counts four bytes.
  for (std::size_t index = 0; index < text.size(); ++length) {
    if (text[index] != '\\') {
      ++index;
    } else if (index + 1 < text.size() && text[index + 1] == '\\') {
      index += 2;
    } else if (index + 3 < text.size() && is_octal_digit(text[index + 1]) &&
               is_octal_digit(text[index + 2]) && is_octal_digit(text[index + 3])) {
      index += 4;
    } else {
      return std::unexpected(invalid);
    }
  }
  return length;
}

std::expected<std::string, std::string> scalar_text_from_text(ScalarType type,
                                                              std::string_view text, ValueSite site,
                                                              PgDateStyle date_style) {
  switch (type) {
    case ScalarType::Bool:
      // The server writes bool text as t or f; any other spelling is invalid.
      if (text == "t") {
        return "true";
      }
      if (text == "f") {
        return "false";
      }
      return std::unexpected(invalid_value_message(type, site));
    case ScalarType::Int2:
    case ScalarType::Int4:
    case ScalarType::Int8: {
      const auto value = parse_integer_text(type, text, site);
      if (!value) {
        return std::unexpected(value.error());
      }
      return std::to_string(*value);
    }
    case ScalarType::Float4:
    case ScalarType::Float8: {
      const auto value = parse_float_text(type, text, site);
      if (!value) {
        return std::unexpected(value.error());
      }
      return float_text(*value, type == ScalarType::Float4);
    }
    case ScalarType::Name:
    case ScalarType::Text:
    case ScalarType::Bpchar:
    case ScalarType::Varchar:
      return utf8_text(text);
    case ScalarType::Json:
    case ScalarType::Jsonb:
      return compact_json(text);
    case ScalarType::Numeric:
      // The server's numeric text is the decimal text the binary decoder builds.
      if (text.empty()) {
        return std::unexpected(invalid_value_message(type, site));
      }
      return utf8_text(text);
    case ScalarType::Uuid:
      if (!is_uuid_text(text)) {
        return std::unexpected(invalid_value_message(type, site));
      }
      return std::string(text);
    case ScalarType::Date:
    case ScalarType::Time:
    case ScalarType::Timestamp:
    case ScalarType::Timestamptz: {
      // Under any date style other than ISO, date-bearing text is shown as written once it is
      // valid UTF-8; time values are still parsed and reformatted.
      if (date_style == PgDateStyle::Other && type != ScalarType::Time) {
        return utf8_text(text);
      }
      // Parsing validates every type. The reformatted text is used for date, time and timestamp,
      // while timestamptz keeps the server's text once it has passed.
      auto shown = iso_temporal_text(type, text);
      if (!shown) {
        return std::unexpected(invalid_value_message(type, site));
      }
      // An instant shows in the session's time zone, as the server wrote it for the session
      // (and as psql shows it).
      return type == ScalarType::Timestamptz ? std::string(text) : std::move(*shown);
    }
  }
  // Reached only for values outside the enumerators.
  return std::unexpected(invalid_value_message(type, site));
}

}  // namespace db_client::pg_detail
