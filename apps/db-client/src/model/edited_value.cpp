/*
 * Checks a cell editor's text against its column and turns it into the value to store. JSON-typed
 * columns go through a JSON parser first, whatever their kind; edited_value then switches on the
 * column kind. Date and time text is read by a small cursor reader (read_number, read_char,
 * read_time, read_zone) that advances one shared position and fails at the first mismatch.
 * temporal_shape derives from the declared type name what the text must contain, and
 * temporal_refusal walks the text in that shape, returning the message to show.
 */
#include "model/edited_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

namespace db_client {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char character) {
    return static_cast<char>(std::toupper(character));
  });
  return out;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  // Trims spaces and tabs only: "  12 " gives first 2 and last 3, so substr(2, 2) is "12";
  // all-blank text gives "".
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// A decimal number as SQL writes one: sign, digits with at most one point, an exponent.
bool is_decimal(std::string_view text) {
  // Example "-1.5e3": the sign is skipped, digits 1 and 5 with one point, then 'e' and exponent
  // digit 3, ending at the text's end, so it is accepted.
  std::size_t at = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  std::size_t digits = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
      ++digits;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // ".5" and "5." pass, having one digit each; "." alone and "-" do not.
  if (digits == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
    const std::size_t exponent_start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
      ++at;
    }
    // An 'e' with no exponent digits, as in "1e" or "1e+", is refused.
    if (at == exponent_start) {
      return false;
    }
  }
  return at == text.size();
}

// What a date/time column's text holds, read from its declared type, and how to type it.
struct TemporalShape {
  bool date = false;
  bool time = false;
  bool zone = false;  // an offset may follow the time (PostgreSQL's WITH TIME ZONE types)
  const char* how = "";
};

// None for the temporal types left to the server to read (interval, year).
std::optional<TemporalShape> temporal_shape(std::string_view type_name) {
  const std::string type = upper(type_name);
  const bool zone = type.find("WITH TIME ZONE") != std::string::npos ||
                    type.find("TIMESTAMPTZ") != std::string::npos ||
                    type.find("TIMETZ") != std::string::npos;
  // TIMESTAMP and DATETIME are tested first because they contain "TIME" (and DATETIME also
  // "DATE"), which the later tests would otherwise take. TIMETZ still reaches the TIME test below,
  // with its zone flag.
  if (type.find("TIMESTAMP") != std::string::npos || type.find("DATETIME") != std::string::npos) {
    return TemporalShape{true, true, zone,
                         zone ? "not a date and time: type it as YYYY-MM-DD HH:MM:SS+00:00"
                              : "not a date and time: type it as YYYY-MM-DD HH:MM:SS"};
  }
  if (type.find("TIME") != std::string::npos && type.find("INTERVAL") == std::string::npos) {
    return TemporalShape{
        false, true, zone,
        zone ? "not a time: type it as HH:MM:SS+00:00" : "not a time: type it as HH:MM:SS"};
  }
  if (type.find("DATE") != std::string::npos) {
    return TemporalShape{true, false, false, "not a date: type it as YYYY-MM-DD"};
  }
  // Anything naming no date or time, YEAR for instance, gets no shape and is left for the server
  // to read.
  return std::nullopt;
}

// Reads `count` digits at `at` as a number no larger than `most`.
bool read_number(std::string_view text, std::size_t& at, std::size_t count, int most, int& value) {
  // `at` must not be past the text's end. On failure `at` may already have moved; callers abandon
  // the parse, so it is not rewound.
  if (text.size() - at < count) {
    return false;
  }
  value = 0;
  for (std::size_t end = at + count; at < end; ++at) {
    if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) {
      return false;
    }
    value = value * 10 + (text[at] - '0');
  }
  // Only the upper bound is checked; "00" passes as month or day here, and the calendar check
  // catches it for dates.
  return value <= most;
}

bool read_char(std::string_view text, std::size_t& at, char wanted) {
  if (at < text.size() && text[at] == wanted) {
    ++at;
    return true;
  }
  return false;
}

// HH:MM, then :SS and a fraction if given.
bool read_time(std::string_view text, std::size_t& at) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  if (!read_number(text, at, 2, 23, hours) || !read_char(text, at, ':') ||
      !read_number(text, at, 2, 59, minutes)) {
    return false;
  }
  if (read_char(text, at, ':')) {
    if (!read_number(text, at, 2, 59, seconds)) {
      return false;
    }
    // The fraction needs at least one digit: "12:30:05.25" passes, "12:30:05." fails; seconds stop
    // at 59.
    if (read_char(text, at, '.')) {
      const std::size_t first = at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
      }
      return at > first;
    }
  }
  return true;
}

// Z, or +HH, +HH:MM, +HHMM (or -).
bool read_zone(std::string_view text, std::size_t& at) {
  if (read_char(text, at, 'Z') || read_char(text, at, 'z')) {
    return true;
  }
  if (!read_char(text, at, '+') && !read_char(text, at, '-')) {
    return false;
  }
  int hours = 0;
  int minutes = 0;
  // The offset's hour may be at most 15.
  if (!read_number(text, at, 2, 15, hours)) {
    return false;
  }
  const bool colon = read_char(text, at, ':');
  // "+05" at the end passes without minutes; "+05:30" and "+0530" both read minutes; "+05:" fails
  // because minutes must follow a colon.
  return at == text.size() && !colon ? true : read_number(text, at, 2, 59, minutes);
}

// Why `text` is not a value of a column of `shape`, or none. Dates are checked against the
// calendar; PostgreSQL's "infinity" and "-infinity" pass for dates and timestamps.
std::optional<std::string> temporal_refusal(std::string_view text, const TemporalShape& shape) {
  const std::string word = upper(text);
  // Only date-bearing shapes accept the words, so a TIME column refuses "infinity".
  if (shape.date && (word == "INFINITY" || word == "-INFINITY")) {
    return std::nullopt;
  }
  std::size_t at = 0;
  if (shape.date) {
    int year = 0;
    int month = 0;
    int day = 0;
    // These bounds let through "2023-02-31"; the calendar check below refuses it as "no such day:
    // 2023-02-31".
    if (!read_number(text, at, 4, 9999, year) || !read_char(text, at, '-') ||
        !read_number(text, at, 2, 12, month) || !read_char(text, at, '-') ||
        !read_number(text, at, 2, 31, day)) {
      return shape.how;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) {
      return "no such day: " + std::string(text.substr(0, at));
    }
    // A timestamp may be given as its date alone (midnight).
    if (at == text.size()) {
      return std::nullopt;
    }
    // A date-only shape refuses any trailing text; a timestamp needs ' ' or 'T' between date and
    // time.
    if (!shape.time || (!read_char(text, at, ' ') && !read_char(text, at, 'T'))) {
      return shape.how;
    }
  }
  if (shape.time && !read_time(text, at)) {
    return shape.how;
  }
  // One optional space may precede the offset, as in "2024-01-02 03:04:05 +02:00"; types without a
  // zone skip this, and any offset is then caught as leftover text below.
  if (at < text.size() && shape.zone) {
    read_char(text, at, ' ');
    if (!read_zone(text, at)) {
      return shape.how;
    }
  }
  if (at != text.size()) {
    return shape.how;
  }
  return std::nullopt;
}

}  // namespace

bool is_json_column(const CatalogColumn& column) {
  return upper(column.type_name).find("JSON") != std::string::npos;
}

std::expected<CellValue, std::string> edited_value(std::string_view text,
                                                   const CatalogColumn& column) {
  // JSON is checked before the kind switch and kept exactly as typed, untrimmed.
  if (is_json_column(column)) {
    if (!nlohmann::json::accept(text)) {
      return std::unexpected(std::string("not valid JSON"));
    }
    return CellValue(std::string(text));
  }
  switch (column.kind) {
    case ColumnKind::Integer: {
      const std::string_view digits = trimmed(text);
      std::int64_t number = 0;
      // A leading '+' is stripped first; -5 and +5 parse, and out-of-range numbers fail with an
      // error and are refused.
      const std::string_view unsigned_digits = digits.starts_with('+') ? digits.substr(1) : digits;
      const auto [end, error] = std::from_chars(
          unsigned_digits.data(), unsigned_digits.data() + unsigned_digits.size(), number);
      // The empty check also catches text that was blank or only "+".
      if (unsigned_digits.empty() || error != std::errc() ||
          end != unsigned_digits.data() + unsigned_digits.size()) {
        return std::unexpected(std::string("not a whole number"));
      }
      return CellValue(number);
    }
    case ColumnKind::Real:
    case ColumnKind::Numeric:
      if (!is_decimal(trimmed(text))) {
        return std::unexpected(std::string("not a number"));
      }
      // Kept as the trimmed text, not a double, so every typed digit reaches the server.
      return CellValue(std::string(trimmed(text)));
    case ColumnKind::Boolean:
    case ColumnKind::Temporal:
      // Blank text is refused here rather than sent: these kinds have no empty value.
      if (trimmed(text).empty()) {
        return std::unexpected(std::string("empty: type a value, or set NULL"));
      }
      if (const std::optional<TemporalShape> shape = temporal_shape(column.type_name)) {
        if (std::optional<std::string> refusal = temporal_refusal(trimmed(text), *shape)) {
          return std::unexpected(std::move(*refusal));
        }
        return CellValue(std::string(trimmed(text)));
      }
      // With no temporal shape, the text is kept untrimmed for the server to read.
      return CellValue(std::string(text));
    case ColumnKind::Text:
    case ColumnKind::Blob:
    case ColumnKind::Other:
      return CellValue(std::string(text));
  }
  // Reached only for a kind value outside the enumerators.
  return CellValue(std::string(text));
}

std::optional<std::string> read_only_reason(const CatalogColumn& column) {
  if (column.generated) {
    return "the database computes this column's values";
  }
  const std::string type = upper(column.type_name);
  // The "BINARY" test also matches VARBINARY.
  if (column.kind == ColumnKind::Blob || type.find("BYTEA") != std::string::npos ||
      type.find("BINARY") != std::string::npos) {
    return "binary values are read-only here";
  }
  return std::nullopt;
}

CellValue toggled_boolean(const CellValue& cell, Engine engine) {
  bool value = false;
  if (const auto* number = std::get_if<std::int64_t>(&cell)) {
    value = *number != 0;
  } else if (const auto* text = std::get_if<std::string>(&cell)) {
    const std::string word = upper(*text);
    // Text counts as true only for TRUE, T or 1 in any case; any other text, and any other cell
    // alternative, reads as false and so toggles to true. Example: "t" toggles to "false" on
    // PostgreSQL and to 0 elsewhere.
    value = word == "TRUE" || word == "T" || word == "1";
  }
  const bool toggled = std::holds_alternative<NullCell>(cell) ? true : !value;
  if (engine == Engine::Postgres) {
    return CellValue(std::string(toggled ? "true" : "false"));
  }
  return CellValue(std::int64_t{toggled ? 1 : 0});
}

}  // namespace db_client
