// Which chart a result gets by itself: read from what its columns hold, since a result carries
// no declared types. A date/time column with numbers → a line over time; else a text column
// with numbers → bars; two or more numbers → a scatter plot; one number → a histogram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/cell_value.h"
#include "model/query_result.h"

namespace db_client {

// A cell as a number: Integer and Float, and text that is a decimal number in full
// ("12.50", "-3", "1e5"; PostgreSQL's numeric arrives as text); nullopt otherwise.
std::optional<double> chart_number(const CellValue& cell);

// A cell as a time, seconds since 1970-01-01 00:00 UTC: text "YYYY-MM-DD", optionally with
// " HH:MM", ":SS", a fraction and a zone ("Z", "+02", "+05:30", "-0800"; a time without a
// zone is read as UTC); a 'T' may stand for the space. nullopt otherwise.
std::optional<double> chart_time(const CellValue& cell);

// The same readings of a value's text (a streamed field's).
std::optional<double> chart_number_text(std::string_view text);
std::optional<double> chart_time_text(std::string_view text);

enum class ColumnRole : std::uint8_t { Number, Time, Label };

// Number when every non-NULL cell of the column is a chart_number, else Time when every one
// is a chart_time, else Label (also a column of NULLs only).
std::vector<ColumnRole> column_roles(const QueryResult& result);

enum class ChartKind : std::uint8_t { Line, Bars, Scatter, Histogram };

struct ChartChoice {
  ChartKind kind = ChartKind::Bars;
  std::size_t x_column = 0;          // times, labels or numbers along the bottom (unused by a
                                     // histogram, which bins its one series)
  std::vector<std::size_t> series;   // number columns drawn against it, in result order
  friend bool operator==(const ChartChoice&, const ChartChoice&) = default;
};

// The chart of a result, or nullopt when it has no number column to draw. Key columns ("id",
// or a name ending in "_id") are left out of the series while other numbers remain.
std::optional<ChartChoice> choose_chart(const QueryResult& result);

}  // namespace db_client
