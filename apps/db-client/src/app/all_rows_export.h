// Exporting every row: what is run again (a statement, or a table), the export in progress on
// the worker, and the figures its progress card shows while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_stream.h"
#include "framework/ui/geometry.h"
#include "model/connection_profile.h"
#include "model/query_result.h"
#include "model/row_stream.h"
#include "worker/worker_protocol.h"

namespace db_client {

// What the worker runs again for every row: `sql`, or, when it is empty, the table's rows
// (with the Data tab's filter and order).
struct AllRowsSource {
  std::string sql;
  TableQuery table;
  std::optional<std::uint64_t> total_rows;  // the exact count of rows it yields, when known
};

// An ExportRows sent to the worker, until its RowsExported arrives. The loaded rows are kept
// for the case the worker refuses to run the statement inside the user's transaction.
struct RunningRowsExport {
  std::shared_ptr<StreamProgress> progress;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
  std::filesystem::path path;
  // Charting every row instead of writing a file (path empty): the chart being reduced, which
  // the worker feeds until it replies, and the chart view's generation it was asked for.
  std::shared_ptr<ChartStream> chart;
  std::uint64_t chart_generation = 0;
  std::vector<std::string> columns;
  std::vector<ResultRow> loaded_rows;
  std::chrono::steady_clock::time_point started;
  std::optional<std::uint64_t> total_rows;  // makes the progress bar determinate
  // Where the last paint put the progress card, its bar's track and its Cancel button (empty
  // before).
  wexo_ui::Rect card;
  wexo_ui::Rect bar;
  wexo_ui::Rect cancel_button;
};

// The rows written so far as the progress bar's value: "12,345 of 1,234,567 rows" with a
// total, else "12,345 rows".
std::string export_rows_text(std::uint64_t rows, std::optional<std::uint64_t> total);

// The card's figures: "12,345 of 1,234,567 rows · 1.2 MB · 3 s" (bytes in kB below one
// megabyte, one decimal; whole seconds).
std::string export_progress_text(std::uint64_t rows, std::optional<std::uint64_t> total,
                                  std::uint64_t bytes, std::chrono::steady_clock::duration elapsed);

// How full the determinate bar is (0..1): none without a total. A total that turns out low
// (rows added meanwhile) keeps the bar full rather than past its end.
std::optional<double> export_fraction(std::uint64_t rows, std::optional<std::uint64_t> total);

}  // namespace db_client
