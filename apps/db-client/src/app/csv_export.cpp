// CSV export: the request copies the result and asks the file picker for a destination; the
// answer, polled by the frame loop, writes the copy and reports the outcome in the status.
#include <utility>

#include "app/db_client_app.h"
#include "model/count_text.h"
#include "model/csv_writer.h"
#include "model/statement_analysis.h"

namespace db_client {
namespace {

wexo_ui::PickHandle pick_csv_destination(const std::string& suggested, std::string_view title) {
  return wexo_ui::PickRequest::save(suggested)
      .title(std::string(title))
      .accept_label("Export CSV")
      .filter(wexo_ui::FileFilter::make("CSV (comma-separated values)", {"*.csv"}))
      .thread_name("db-client-export-csv")
      .send();
}

}  // namespace

void DbClientApp::export_current_result() {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr) {
    session_.status = StatusError{"Connect to a database before exporting"};
    return;
  }
  const auto exported = perform_operation(
      db_operation::ExportCsv{profile->id.to_string(), session_.result_generation});
  if (!exported) {
    std::string message = exported.error();
    if (!message.empty()) {
      message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    }
    session_.status = StatusError{std::move(message)};
  }
}

// Runs after ExportCsv's own checks of the connection and the generation.
std::expected<void, std::string> DbClientApp::begin_csv_export() {
  if (!session_.query_result) {
    return std::unexpected("there is no query result to export");
  }
  if (!session_.query_result->returned_rows) {
    return std::unexpected("only row-returning query results can be exported as CSV");
  }
  if (csv_export_) {
    return std::unexpected("an export destination is already being selected");
  }
  csv_export_ = CsvExport{
      .columns = session_.query_result->columns,
      .rows = session_.query_result->rows,
      .pick = pick_csv_destination("query-results.csv", "Export query results"),
      .all_rows = std::nullopt,
      .loaded_only_reason = {},
  };
  session_.status = StatusWorking{"Choose where to save the CSV…"};
  return {};
}

// Runs after the connection check of export_all_rows. The query tab's result runs its
// statement again when it was cut short; the Data tab's table is read whole.
std::expected<void, std::string> DbClientApp::begin_all_rows_export() {
  if (csv_export_) {
    return std::unexpected("an export destination is already being selected");
  }
  if (rows_export_) {
    return std::unexpected("an export is already running");
  }
  const bool data_tab = session_.selected_tab == WorkspaceTab::Data;
  const std::optional<QueryResult>& shown = data_tab ? session_.table_page : session_.query_result;
  if (!shown || !shown->returned_rows) {
    return std::unexpected(data_tab ? "there is no table page to export"
                                    : "there is no query result to export");
  }
  std::optional<AllRowsSource> all_rows;
  std::string loaded_only_reason;
  std::string suggested = "query-results.csv";
  if (std::optional<TableQuery> table = data_tab ? session_.table_query() : std::nullopt) {
    // The Data tab's exact count (of the filter's rows with a filter) sizes the progress bar.
    const std::optional<RowTotal> total = data_row_total();
    all_rows = AllRowsSource{{}, std::move(*table),
                             total && !total->estimated ? std::optional(total->rows) : std::nullopt};
    suggested = session_.selected_table->table + ".csv";
  } else if (shown->truncated) {
    if (std::expected<AllRowsSource, std::string> rerun = rerun_source()) {
      all_rows = std::move(*rerun);
    } else {
      loaded_only_reason = std::move(rerun.error());
    }
  }
  csv_export_ = CsvExport{
      .columns = shown->columns,
      .rows = shown->rows,
      .pick = pick_csv_destination(suggested, "Export all rows"),
      .all_rows = std::move(all_rows),
      .loaded_only_reason = std::move(loaded_only_reason),
  };
  // A Data tab page's rows may carry the rowid past their columns: it is no field of the file.
  const auto fields = static_cast<std::ptrdiff_t>(csv_export_->columns.size());
  for (ResultRow& row : csv_export_->rows) {
    if (std::ssize(row) > fields) {
      row.erase(row.begin() + fields, row.end());
    }
  }
  session_.status = StatusWorking{"Choose where to save the CSV…"};
  return {};
}

std::expected<AllRowsSource, std::string> DbClientApp::rerun_source() const {
  // The statement that made the result shown: the newest history entry of its generation.
  const auto& recent = session_.recent_queries;
  const bool known =
      !recent.empty() && recent.back().result_generation == session_.result_generation;
  if (known && !requires_confirmation(recent.back().sql)) {
    return AllRowsSource{recent.back().sql, {}, std::nullopt};
  }
  return std::unexpected(known ? "the statement changes data, so it was not run again for every row"
                               : "its statement is not known, so it was not run again for every row");
}

void DbClientApp::poll_csv_export() {
  if (!csv_export_) {
    return;
  }
  std::optional<wexo_ui::PickAnswer> answer = csv_export_->pick.poll();
  if (!answer) {
    return;
  }
  CsvExport snapshot = std::move(*csv_export_);
  csv_export_.reset();
  std::visit(
      [this, &snapshot](const auto& picked) {
        using Picked = std::decay_t<decltype(picked)>;
        if constexpr (std::is_same_v<Picked, wexo_ui::PickClosed>) {
          session_.status = StatusError{"CSV save dialog closed unexpectedly"};
        } else if constexpr (std::is_same_v<Picked, wexo_ui::PickFailed>) {
          session_.status = StatusError{"Couldn't open the save dialog: " + picked.message};
        } else if constexpr (std::is_same_v<Picked, wexo_ui::PickCancelled>) {
          session_.status = StatusIdle{};
        } else if (snapshot.all_rows) {
          start_rows_export(picked.path, std::move(*snapshot.all_rows), std::move(snapshot.columns),
                            std::move(snapshot.rows));
        } else {
          const auto written = write_csv_file(picked.path, snapshot.columns, snapshot.rows);
          if (written) {
            std::string told = "Exported " + counted(snapshot.rows.size(), "row", "rows") + " to " +
                               picked.path.string();
            if (!snapshot.loaded_only_reason.empty()) {
              told += ": only the loaded rows, as " + snapshot.loaded_only_reason;
            }
            session_.status = StatusInformation{std::move(told)};
          } else {
            session_.status = StatusError{written.error()};
          }
        }
      },
      *answer);
  if (const auto* error = std::get_if<StatusError>(&session_.status);
      error != nullptr && pending_typed_operation_) {
    pending_typed_operation_->failure = error->text;
  }
}

}  // namespace db_client
