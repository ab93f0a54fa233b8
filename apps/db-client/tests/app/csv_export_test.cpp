// CSV export end to end: the request, the file picker answered as a user would, the file
// written from the kept copy, and the outcome in the status.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_harness.h"

namespace db_client {
namespace {

namespace fs = std::filesystem;

QFileDialog* open_picker() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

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
    workspace_->app().run_sql(
        "SELECT 1 AS id, 'say \"hi\", then\nleave' AS note, 'Ærø =SUM(A1)' AS place "
        "UNION ALL SELECT 2, NULL, -5");
    workspace_->pump();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Requests the export and answers the picker with `target`, or cancels it.
  void export_to(const std::optional<fs::path>& target) {
    workspace_->app().export_current_result();
    ASSERT_EQ(workspace_->session().status,
              Status{StatusWorking{"Choose where to save the CSV…"}});
    QFileDialog* picker = open_picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle().toStdString(), "Export query results");
    if (target) {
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
  EXPECT_TRUE(std::get<StatusError>(workspace_->session().status).text.starts_with(
      "CSV export failed: "));
  EXPECT_EQ(bytes_of(target), "precious");
}

TEST_F(CsvExportTest, CancelLeavesTheStatusIdleAndOneRequestAtATime) {
  workspace_->app().export_current_result();
  workspace_->app().export_current_result();
  EXPECT_EQ(workspace_->session().status,
            Status{StatusError{"An export destination is already being selected"}});
  QFileDialog* picker = open_picker();
  ASSERT_NE(picker, nullptr);
  picker->reject();
  workspace_->pump();
  EXPECT_EQ(workspace_->session().status, Status{StatusIdle{}});
  EXPECT_TRUE(fs::is_empty(folder_));
}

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
