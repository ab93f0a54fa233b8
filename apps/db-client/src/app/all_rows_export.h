// Exporting every row: what is run again (a statement, or a table), the export in progress on
// the worker, and the progress text the status shows while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
};

// An ExportRows sent to the worker, until its RowsExported arrives. The loaded rows are kept
// for the case the worker refuses to run the statement inside the user's transaction.
struct RunningRowsExport {
  std::shared_ptr<StreamProgress> progress;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
  std::filesystem::path path;
  std::vector<std::string> columns;
  std::vector<ResultRow> loaded_rows;
  std::chrono::steady_clock::time_point started;
};

// "Exporting all rows: 12,345 rows · 1.2 MB · 3 s — Control+. stops" (bytes in kB below one
// megabyte, one decimal; whole seconds).
std::string export_progress_text(std::uint64_t rows, std::uint64_t bytes,
                                 std::chrono::steady_clock::duration elapsed);

}  // namespace db_client
