// CSV export end to end: the request, the file picker answered as a user would, the file
// written from the kept copy, and the outcome in the status.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_harness.h"

namespace db_client {
namespace {

namespace fs = std::filesystem;

// Scans Qt's top-level widgets for a visible QFileDialog, so hidden ones left from earlier
// requests are skipped; nullptr means no picker is showing, and every caller asserts against it.
QFileDialog* open_picker() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget);
        dialog != nullptr && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

// Binary mode keeps the bytes exactly as written, line breaks included; a file that cannot be
// opened reads as empty.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CsvExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("dbc-export-" + ProfileId::random().to_string());
    fs::create_directories(folder_);
    workspace_ = testing::sample_workspace();
    // Row 1 holds a double quote, a comma, a line break, non-ASCII letters and formula-like text;
    // row 2 holds a NULL and a negative number. Together these are the quoting cases that
    // WritesTheKeptCopy checks.
    workspace_->app().run_sql(
        "SELECT 1 AS id, 'say \"hi\", then\nleave' AS note, 'Ærø =SUM(A1)' AS place "
        "UNION ALL SELECT 2, NULL, -5");
    workspace_->pump();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Requests the export and answers the picker with `target`, or cancels it.
  void export_to(const std::optional<fs::path>& target) {
    workspace_->app().export_current_result();
    // The request only opens the picker, so the status waits at Working; a failed ASSERT here ends
    // only this helper, not the calling test.
    ASSERT_EQ(workspace_->session().status, Status{StatusWorking{"Choose where to save the CSV…"}});
    QFileDialog* picker = open_picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle().toStdString(), "Export query results");
    if (target) {
      // Invoking accept with a direct connection runs the slot before the call returns, so the
      // dialog has answered by the time pump runs.
      picker->selectFile(QString::fromStdString(target->string()));
      // What the user's click on the accept button does.
      QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
    } else {
      picker->reject();
    }
    workspace_->pump();
    EXPECT_FALSE(workspace_->app().export_in_progress());
  }

  fs::path folder_;
  std::unique_ptr<testing::Harness> workspace_;
};

TEST_F(CsvExportTest, WritesTheKeptCopy) {
  const fs::path target = folder_ / "out.csv";
  export_to(target);
  EXPECT_EQ(workspace_->session().status,
            Status{StatusInformation{"Exported 2 rows to " + target.string()}});
  // Every field is quoted and inner quotes are doubled; the line break stays inside its quotes,
  // the formula-like text and -5 are written as they are, and the NULL becomes an empty, unquoted
  // field.
  EXPECT_EQ(bytes_of(target),
            "\"id\",\"note\",\"place\"\n"
            "\"1\",\"say \"\"hi\"\", then\nleave\",\"Ærø =SUM(A1)\"\n"
            "\"2\",,\"-5\"\n");
}

TEST_F(CsvExportTest, AnExistingFileIsRefusedAndLeftAlone) {
  const fs::path target = folder_ / "taken.csv";
  std::ofstream(target) << "precious";
  export_to(target);
  ASSERT_TRUE(std::holds_alternative<StatusError>(workspace_->session().status));
  EXPECT_TRUE(
      std::get<StatusError>(workspace_->session().status).text.starts_with("CSV export failed: "));
  // Refused, not overwritten: the file keeps its original bytes.
  EXPECT_EQ(bytes_of(target), "precious");
}

TEST_F(CsvExportTest, CancelLeavesTheStatusIdleAndOneRequestAtATime) {
  workspace_->app().export_current_result();
  // Asked again while the first picker is still open, the app refuses through the status.
  workspace_->app().export_current_result();
  EXPECT_EQ(workspace_->session().status,
            Status{StatusError{"An export destination is already being selected"}});
  QFileDialog* picker = open_picker();
  ASSERT_NE(picker, nullptr);
  picker->reject();
  workspace_->pump();
  // Cancelling returns the status to Idle, replacing the refusal, and the empty folder shows that
  // nothing was written.
  EXPECT_EQ(workspace_->session().status, Status{StatusIdle{}});
  EXPECT_TRUE(fs::is_empty(folder_));
}

// The picker of "Export all rows" answered with `target`; then frames until the export ended.
void export_all_to(testing::Harness& workspace, const fs::path& target) {
  workspace.app().export_all_rows();
  QFileDialog* picker = open_picker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->windowTitle().toStdString(), "Export all rows");
  picker->selectFile(QString::fromStdString(target.string()));
  QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
  workspace.pump();
  // rows_export being empty after one pump shows that the export of all rows has ended.
  EXPECT_FALSE(workspace.app().rows_export().has_value());
}

std::size_t line_count(const fs::path& path) {
  const std::string text = bytes_of(path);
  // This is the header plus one line per row, as long as no field holds a line break, which is
  // true of every result counted here.
  return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

// A result cut short by the budget is run again for every row; one made by a statement that
// changes data is not (its loaded rows are written, and the status says why); the Data tab
// exports its whole table in the server's order chosen by its header.
TEST_F(CsvExportTest, ExportAllRowsRunsAReadingStatementAgainAndNeverAWritingOne) {
  DbClientApp& app = workspace_->app();
  const std::string counting =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2500) ";
  // 2,500 generated rows are more than one run loads, so the result is truncated; the NULL and ''
  // columns check that the file keeps them apart.
  app.run_sql(counting + "SELECT x, NULL AS absent, '' AS empty FROM c");
  workspace_->pump();
  ASSERT_TRUE(workspace_->session().query_result->truncated)
      << status_text(workspace_->session().status);
  // The command search's entry starts the same export, showing the result it exports.
  workspace_->session().selected_tab = WorkspaceTab::Structure;
  // The operation carries the session's id and the current result generation; the picker it opens
  // is cancelled, and the export itself comes below.
  ASSERT_TRUE(app.perform_operation(db_operation::ExportAllRows{
      workspace_->session().active()->id.to_string(), workspace_->session().result_generation}));
  EXPECT_EQ(workspace_->session().selected_tab, WorkspaceTab::Query);
  QFileDialog* picker = open_picker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->windowTitle().toStdString(), "Export all rows");
  picker->reject();
  workspace_->pump();
  const fs::path all = folder_ / "all.csv";
  export_all_to(*workspace_, all);
  EXPECT_EQ(workspace_->session().status,
            Status{StatusInformation{"Exported 2,500 rows to " + all.string()}});
  EXPECT_EQ(line_count(all), 2501u);
  EXPECT_TRUE(bytes_of(all).starts_with("\"x\",\"absent\",\"empty\"\n\"1\",,\"\"\n"));

  app.run_sql("CREATE TABLE kept (x INTEGER)");
  workspace_->pump();
  // INSERT … RETURNING changes data and yields 2,500 rows, so its result is truncated like the
  // reading one.
  app.run_sql("INSERT INTO kept " + counting + "SELECT x FROM c RETURNING x");
  workspace_->pump();
  ASSERT_TRUE(workspace_->session().query_result->truncated);
  const fs::path loaded = folder_ / "loaded.csv";
  export_all_to(*workspace_, loaded);
  EXPECT_EQ(workspace_->session().status,
            Status{StatusInformation{
                "Exported 1,000 rows to " + loaded.string() +
                ": only the loaded rows, as the statement changes data, so it was not run "
                "again for every row"}});
  EXPECT_EQ(line_count(loaded), 1001u);
  app.run_sql("SELECT count(*) FROM kept");
  workspace_->pump();
  // A second run of the INSERT would have left 5,000 rows; 2,500 shows it ran only once.
  EXPECT_EQ(workspace_->session().query_result->rows.at(0).at(0), CellValue(std::int64_t{2500}));

  workspace_->session().selected_tab = WorkspaceTab::Data;
  workspace_->session().select_table("main", "kept");
  workspace_->pump();
  app.order_data_tab_by(0);
  // The second request on the same column makes it descending, so the export starts at 2,500.
  app.order_data_tab_by(0);  // descending
  workspace_->pump();
  const fs::path table = folder_ / "kept.csv";
  export_all_to(*workspace_, table);
  EXPECT_EQ(line_count(table), 2501u);
  EXPECT_TRUE(bytes_of(table).starts_with("\"x\"\n\"2500\"\n\"2499\"\n"));
}

// SQLite's browse action opens the picker in open mode; accepting a path ends browsing and puts
// that path in the file field.
TEST_F(CsvExportTest, TheSqliteFileCanBeChosenWithThePicker) {
  DbClientApp& app = workspace_->app();
  app.open_connection_dialog();
  ASSERT_TRUE(app.perform_semantic_action("db.modal.engine:sqlite", {}));
  ASSERT_TRUE(app.perform_semantic_action("db.modal.browse", {}));
  QFileDialog* picker = open_picker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptOpen);
  const fs::path chosen = folder_ / "notes.sqlite";
  picker->selectFile(QString::fromStdString(chosen.string()));
  QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
  workspace_->pump();
  EXPECT_FALSE(app.dialog().browsing());
  EXPECT_EQ(app.dialog().field_text(DialogField::FilePath), chosen.string());
}

}  // namespace
}  // namespace db_client
