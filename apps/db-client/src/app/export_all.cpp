// Exporting every row on the worker: the request once a file is picked, the progress in the
// status while rows stream, the cancel, and the worker's answer.
#include <cctype>
#include <cstdio>
#include <utility>

#include "app/db_client_app.h"
#include "model/count_text.h"
#include "model/csv_writer.h"

namespace db_client {
namespace {

// Only the first byte is upper-cased. The cast to unsigned char keeps toupper defined for bytes
// above 127, and an empty string comes back unchanged.
std::string capitalized(std::string text) {
  if (!text.empty()) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace

// With the total unknown this is just the count. With a total it reads as the grouped row count,
// then " of ", then the counted total. For example, 1500 rows of 2000 gives the grouped form of
// 1500 followed by " of " and the counted 2000.
std::string export_rows_text(std::uint64_t rows, std::optional<std::uint64_t> total) {
  if (!total) {
    return counted(rows, "row", "rows");
  }
  return grouped_count(rows) + " of " + counted(*total, "row", "rows");
}

// Sizes use decimal units. Below 1,000,000 bytes the size shows in kB with one decimal, so 2,500
// bytes gives "2.5 kB". From there on it shows in MB, so 3,400,000 bytes gives "3.4 MB".
// duration_cast truncates the seconds, so 2.9 s shows as "2 s".
std::string export_progress_text(std::uint64_t rows, std::optional<std::uint64_t> total,
                                  std::uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
  constexpr double kKilobyte = 1000.0;
  constexpr double kMegabyte = 1000.0 * 1000.0;
  char size[32];
  if (static_cast<double>(bytes) < kMegabyte) {
    std::snprintf(size, sizeof size, "%.1f kB", static_cast<double>(bytes) / kKilobyte);
  } else {
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / kMegabyte);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return export_rows_text(rows, total) + " · " + size + " · " + std::to_string(seconds) + " s";
}

// No total means no fraction, which makes the card draw its sweeping band. A total of zero, or
// rows at or past the total, counts as complete (1.0). Otherwise it is the plain ratio, so 250 of
// 1000 gives 0.25.
std::optional<double> export_fraction(std::uint64_t rows, std::optional<std::uint64_t> total) {
  if (!total) {
    return std::nullopt;
  }
  if (*total == 0 || rows >= *total) {
    return 1.0;
  }
  return static_cast<double>(rows) / static_cast<double>(*total);
}

// Only a refusal changes the status here. A successful begin leaves the rest of the flow to
// begin_all_rows_export.
void DbClientApp::export_all_rows() {
  const ConnectionProfile* profile = session_.active();
  if (profile == nullptr || !session_.connected) {
    session_.status = StatusError{"Connect to a database before exporting"};
    return;
  }
  if (auto begun = begin_all_rows_export(); !begun) {
    session_.status = StatusError{capitalized(std::move(begun.error()))};
  }
}

void DbClientApp::start_rows_export(const std::filesystem::path& path, AllRowsSource source,
                                    std::vector<std::string> columns,
                                    std::vector<ResultRow> loaded_rows) {
  if (session_.active() == nullptr || !session_.connected) {
    session_.status = StatusError{"No live connection: nothing was exported"};
    return;
  }
  // The fresh StreamProgress is shared with the worker, which moves its counters while the card
  // reads them. The columns and loaded rows are kept for the in-transaction fallback in
  // apply_rows_exported.
  RunningRowsExport running;
  running.progress = std::make_shared<StreamProgress>();
  running.path = path;
  running.columns = std::move(columns);
  running.loaded_rows = std::move(loaded_rows);
  send_rows_export(std::move(source), std::move(running));
}

void DbClientApp::send_rows_export(AllRowsSource source, RunningRowsExport running) {
  running.connection_id = session_.active()->id;
  // The id is pre-incremented, so it differs from every earlier query id. user_replies_owed counts
  // the reply still to come.
  running.query_id = ++session_.last_query_id;
  running.started = Clock::now();
  running.total_rows = source.total_rows;
  ++session_.user_replies_owed;
  session_.worker.send(ExportRows{
      std::move(source.sql), std::move(source.table),
      running.chart ? decltype(ExportRows::destination)(std::shared_ptr<RowSink>(running.chart))
                    : decltype(ExportRows::destination)(running.path),
      running.progress, running.connection_id, running.query_id});
  // rows_export_ is filled only after the send, and show_export_progress reads it straight away.
  rows_export_ = std::move(running);
  show_export_progress();
}

void DbClientApp::show_export_progress() {
  // Once stop is set, the status stays "Cancelling the export…" instead of being overwritten by
  // the exporting message.
  if (!rows_export_ || rows_export_->progress->stop.load()) {
    return;
  }
  // Steady while rows stream: the figures move on the progress card, not in the status.
  session_.status = StatusWorking{
      (rows_export_->chart ? std::string("Charting all rows")
                           : "Exporting all rows to " + rows_export_->path.filename().string()) +
      " — Control+. stops"};
}

bool DbClientApp::cancel_rows_export() {
  if (!rows_export_) {
    return false;
  }
  // The flag ends the stream at its next row; the engine's cancel ends a statement that has
  // sent no row yet (a long sort).
  rows_export_->progress->stop = true;
  // The cancel's own result is ignored: the stop flag alone is enough for a stream that is already
  // sending rows.
  static_cast<void>(session_.worker.cancel(rows_export_->connection_id, rows_export_->query_id));
  session_.status = StatusWorking{"Cancelling the export…"};
  return true;
}

void DbClientApp::apply_rows_exported(RowsExported reply) {
  // A reply with a stale query id is ignored. The running export is moved out and cleared first,
  // so the card is gone by the time the status changes.
  if (!rows_export_ || rows_export_->query_id != reply.query_id) {
    return;
  }
  RunningRowsExport finished = std::move(*rows_export_);
  rows_export_.reset();
  if (finished.chart) {
    // Chart exports end in apply_rows_charted, not in any of the file messages below.
    apply_rows_charted(finished, std::move(reply));
    return;
  }
  const std::string target = finished.path.string();
  switch (reply.end) {
    case ExportEnd::Written:
      session_.status =
          StatusInformation{"Exported " + counted(reply.rows, "row", "rows") + " to " + target};
      return;
    case ExportEnd::Cancelled:
      session_.status = StatusInformation{"Export cancelled: nothing was written to " + target};
      return;
    case ExportEnd::Failed:
      session_.status = StatusError{capitalized(std::move(reply.error))};
      return;
    // The worker did not run the statement again. Instead, the rows already loaded are written to
    // the same file with the saved columns, and the status reports either that count or the write
    // error.
    case ExportEnd::RefusedInTransaction: {
      const auto written = write_csv_file(finished.path, finished.columns, finished.loaded_rows);
      session_.status =
          written ? Status{StatusInformation{
                        "Exported " + counted(finished.loaded_rows.size(), "row", "rows") + " to " +
                        target +
                        ": only the loaded rows, as running the statement again inside the open "
                        "transaction could abort it"}}
                  : Status{StatusError{written.error()}};
      return;
    }
  }
}

}  // namespace db_client
