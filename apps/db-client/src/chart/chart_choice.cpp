/*
 * Reads result cells as numbers or as times, and from those readings picks a chart for a result.
 * chart_number and chart_time, with their text forms, parse single values; read_digits and
 * zone_offset are the pieces chart_time_text uses. column_roles applies both readings to every
 * non-NULL cell of a column to give it one role. choose_chart combines those roles with the column
 * names to pick the kind, the x column and the series.
 */
#include "chart/chart_choice.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace db_client {
namespace {

bool is_digit(char character) { return character >= '0' && character <= '9'; }

// Reads `count` digits at `at` into `value`; false when they are not all there.
bool read_digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  if (at + count > text.size()) {
    return false;
  }
  value = 0;
  for (std::size_t end = at + count; at < end; ++at) {
    if (!is_digit(text[at])) {
      return false;
    }
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

// Reads "Z", "+HH", "+HH:MM" or "+HHMM" (or with '-') at `at` to its end; seconds east of UTC.
std::optional<int> zone_offset(std::string_view text, std::size_t at) {
  if (at == text.size()) {
    return 0;
  }
  // "Z" must be the entire rest of the text; anything after it falls through to the sign check and
  // fails.
  if (text.substr(at) == "Z") {
    return 0;
  }
  if (text[at] != '+' && text[at] != '-') {
    return std::nullopt;
  }
  const int sign = text[at] == '-' ? -1 : 1;
  ++at;
  int hours = 0;
  int minutes = 0;
  if (!read_digits(text, at, 2, hours)) {
    return std::nullopt;
  }
  // The colon is optional, so "+0530" and "+05:30" both give 19800; "+05" stops after the hours
  // with minutes left at 0.
  if (at < text.size() && text[at] == ':') {
    ++at;
  }
  if (at < text.size() && !read_digits(text, at, 2, minutes)) {
    return std::nullopt;
  }
  if (at != text.size() || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  // Example: "-08:00" gives -28800, and the subtraction in chart_time_text moves a local 00:00 to
  // 08:00 UTC.
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<double> chart_number(const CellValue& cell) {
  // Integer and Float cells are read by cell_number; only other cells fall back to parsing their
  // text.
  if (const std::optional<double> number = cell_number(cell)) {
    return number;
  }
  const auto* text = std::get_if<std::string>(&cell);
  return text == nullptr ? std::nullopt : chart_number_text(*text);
}

std::optional<double> chart_number_text(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  double value = 0.0;
  const char* end = text.data() + text.size();
  // from_chars must consume every character, so "12px" stops at 'p' and fails, as does a leading
  // space or '+'. "inf" and "nan" do parse; chart_data drops non-finite values before drawing.
  const auto [stopped, failure] = std::from_chars(text.data(), end, value);
  if (failure != std::errc() || stopped != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> chart_time(const CellValue& cell) {
  const auto* text = std::get_if<std::string>(&cell);
  return text == nullptr ? std::nullopt : chart_time_text(*text);
}

std::optional<double> chart_time_text(std::string_view text) {
  std::size_t at = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  // Each separator index is read only after its bounds check, so text cut short ("2024-0") fails
  // here rather than reading past the end.
  if (!read_digits(text, at, 4, year) || at >= text.size() || text[at++] != '-' ||
      !read_digits(text, at, 2, month) || at >= text.size() || text[at++] != '-' ||
      !read_digits(text, at, 2, day)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects impossible dates such as 2023-02-30, even though every digit was read.
  if (!date.ok()) {
    return std::nullopt;
  }
  // sys_days counts whole days since 1970-01-01, so 1970-01-02 gives 86400.
  double seconds =
      static_cast<double>(std::chrono::sys_days{date}.time_since_epoch().count()) * 86400.0;
  if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
    ++at;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!read_digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
        !read_digits(text, at, 2, minute) || hour > 23 || minute > 59) {
      return std::nullopt;
    }
    if (at < text.size() && text[at] == ':') {
      ++at;
      // A second of 60 is accepted, so a leap second reads as the first second of the next minute.
      if (!read_digits(text, at, 2, second) || second > 60) {
        return std::nullopt;
      }
    }
    double fraction = 0.0;
    // Every digit after the dot is taken, so "14:30:15.25" adds 0.25 seconds; a dot with no digits
    // adds nothing.
    if (at < text.size() && text[at] == '.') {
      double scale = 0.1;
      for (++at; at < text.size() && is_digit(text[at]); ++at, scale /= 10) {
        fraction += (text[at] - '0') * scale;
      }
    }
    seconds += hour * 3600 + minute * 60 + second + fraction;
  }
  // Whatever is left after the date and time must be a zone or nothing; any other trailing text
  // rejects the whole value.
  const std::optional<int> offset = zone_offset(text, at);
  if (!offset) {
    return std::nullopt;
  }
  return seconds - *offset;
}

std::vector<ColumnRole> column_roles(const QueryResult& result) {
  std::vector<ColumnRole> roles;
  for (std::size_t column = 0; column < result.columns.size(); ++column) {
    bool any = false;
    bool numbers = true;
    bool times = true;
    for (const ResultRow& row : result.rows) {
      // Short rows and NULL cells are skipped, so they can neither confirm nor spoil a role.
      if (column >= row.size() || std::holds_alternative<NullCell>(row[column])) {
        continue;
      }
      any = true;
      numbers = numbers && chart_number(row[column]).has_value();
      // While every cell so far reads as a number, `times` is held false. Only a column whose
      // first non-NULL cell is not a number can end as Time: "2024-03-05" then "2024-04-01" keeps
      // times true.
      times = times && !numbers && chart_time(row[column]).has_value();
      // Once neither reading holds, the remaining rows cannot change the role.
      if (!numbers && !times) {
        break;
      }
    }
    roles.push_back(!any       ? ColumnRole::Label
                    : numbers  ? ColumnRole::Number
                    : times    ? ColumnRole::Time
                               : ColumnRole::Label);
  }
  return roles;
}

namespace {

bool names_a_key(std::string_view name) {
  return name == "id" || name == "ID" || name.ends_with("_id") || name.ends_with("_ID");
}

}  // namespace

std::optional<ChartChoice> choose_chart(const QueryResult& result) {
  const std::vector<ColumnRole> roles = column_roles(result);
  std::vector<std::size_t> numbers;
  std::vector<std::size_t> keys;
  for (std::size_t column = 0; column < roles.size(); ++column) {
    if (roles[column] == ColumnRole::Number) {
      (names_a_key(result.columns[column]) ? keys : numbers).push_back(column);
    }
  }
  if (numbers.empty()) {
    numbers = std::move(keys);
  }
  if (numbers.empty()) {
    return std::nullopt;
  }
  // A time anywhere is what the numbers are read against, before any label.
  for (std::size_t column = 0; column < roles.size(); ++column) {
    // The first time column not named like a key becomes the x axis, whatever column order the
    // series have.
    if (roles[column] == ColumnRole::Time && !names_a_key(result.columns[column])) {
      return ChartChoice{ChartKind::Line, column, numbers};
    }
  }
  // The first Label column, which can be a column of only NULLs, names the bars.
  const auto label = std::find(roles.begin(), roles.end(), ColumnRole::Label);
  if (label != roles.end()) {
    return ChartChoice{ChartKind::Bars, static_cast<std::size_t>(label - roles.begin()), numbers};
  }
  if (numbers.size() >= 2) {
    // With no time or label column, the first number column becomes x and the remaining ones are
    // plotted against it.
    return ChartChoice{ChartKind::Scatter, numbers.front(),
                       std::vector<std::size_t>(numbers.begin() + 1, numbers.end())};
  }
  // A single number column is both x_column and the one series; only its series is binned.
  return ChartChoice{ChartKind::Histogram, numbers.front(), numbers};
}

}  // namespace db_client
