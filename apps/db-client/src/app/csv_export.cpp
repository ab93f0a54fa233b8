// CSV export: the request copies the result and asks the file picker for a destination; the
// answer, polled by the frame loop, writes the copy and reports the outcome in the status.
#include <utility>

#include "app/db_client_app.h"
#include "model/count_text.h"
#include "model/csv_writer.h"

namespace db_client {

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
  wexo_ui::PickHandle pick =
      wexo_ui::PickRequest::save("query-results.csv")
          .title("Export query results")
          .accept_label("Export CSV")
          .filter(wexo_ui::FileFilter::make("CSV (comma-separated values)", {"*.csv"}))
          .thread_name("db-client-export-csv")
          .send();
  csv_export_ = CsvExport{session_.query_result->columns, session_.query_result->rows,
                          std::move(pick)};
  session_.status = StatusWorking{"Choose where to save the CSV…"};
  return {};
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
        } else {
          const auto written = write_csv_file(picked.path, snapshot.columns, snapshot.rows);
          if (written) {
            session_.status = StatusInformation{"Exported " +
                                                counted(snapshot.rows.size(), "row", "rows") +
                                                " to " + picked.path.string()};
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
