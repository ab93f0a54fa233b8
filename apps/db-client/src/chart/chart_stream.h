// A chart of every row of a statement, reduced as the rows stream in, in memory bounded by
// the picture's detail rather than by the number of rows:
//   line     per series, the first, lowest, highest and last point of each of a few thousand
//            x buckets (the buckets double their width when a value falls outside them), so
//            the line covers the pixels a line through every point would;
//   bars     the rows with the largest first value, the rest summed into "other";
//   histogram counts in fine bins a power of ten wide (ten times wider when too many are
//            filled), which the round-step bins of the chart then add up exactly;
//   scatter  a uniform sample of each series' points (reservoir sampling).
// Thread: fed by the worker while it streams; read by the workspace only after the stream ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chart/chart_choice.h"
#include "chart/chart_data.h"
#include "model/row_stream.h"

namespace db_client {

// The points a scatter plot of every row keeps per series.
inline constexpr std::size_t kScatterSample = 10000;

class ChartStream final : public RowSink {
 public:
  // `progress` (may be null) counts the rows and their bytes, and its stop flag ends the
  // stream at the next row.
  ChartStream(ChartChoice choice, bool x_is_time, StreamProgress* progress);
  ~ChartStream() override;

  // False (the stream stops) when the statement's columns do not include the chosen ones.
  bool begin(std::span<const std::string> columns) override;
  bool row(std::span<const StreamedField> fields) override;

  const ChartChoice& choice() const { return choice_; }
  std::uint64_t rows() const { return rows_; }
  // The chart of the rows streamed so far (once the stream has ended: of every row).
  ChartData data() const;

 private:
  struct Reducer;
  ChartChoice choice_;
  bool x_is_time_;
  StreamProgress* progress_;
  std::vector<std::string> columns_;
  std::uint64_t rows_ = 0;
  std::uint64_t left_out_ = 0;
  std::unique_ptr<Reducer> reducer_;
};

}  // namespace db_client
