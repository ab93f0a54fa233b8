// The progress card of "Export all rows", through the real workspace in both themes: the
// figures as they stream, a determinate bar when the Data tab knows its table's rows (else a
// sweeping one), its accessible name and value, and Cancel reached by the keyboard alone.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <filesystem>
#include <regex>

#include "app_harness.h"

namespace db_client {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// Answers the picker of "Export all rows" with `target`, then runs frames until rows stream.
void start_export_to(Harness& workspace, const fs::path& target) {
  workspace.app().export_all_rows();
  QFileDialog* picker = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
      picker = dialog;
    }
  }
  ASSERT_NE(picker, nullptr);
  picker->selectFile(QString::fromStdString(target.string()));
  QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
  for (int frame = 0; frame < 100000; ++frame) {
    workspace.one_frame();
    const auto& running = workspace.app().rows_export();
    ASSERT_TRUE(running.has_value()) << "the export ended before it was seen streaming";
    if (running->progress->rows.load() > 0 && !running->bar.is_empty()) {
      return;
    }
  }
  FAIL() << "no row was exported";
}

const wexo_ui::AccessNode& node(const std::optional<wexo_ui::AccessNode>& tree, std::string_view id) {
  const wexo_ui::AccessNode* found = tree->find(id);
  EXPECT_NE(found, nullptr) << id;
  static const wexo_ui::AccessNode kMissing("", wexo_ui::AccessRole::Group);
  return found != nullptr ? *found : kMissing;
}

void save_picture(Harness& workspace, const wexo_ui::Theme& theme, std::string_view name) {
  const std::string file = std::string(PALETTE_PICTURES_DIR) + "/" + std::string(name) +
                           (theme.is_dark ? "-dark.png" : "-light.png");
  EXPECT_TRUE(workspace.host().grab().toImage().save(QString::fromStdString(file), "PNG")) << file;
}

class ExportProgressTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("dbc-progress-" + ProfileId::random().to_string());
    fs::create_directories(folder_);
    theme_ = GetParam() ? wexo_ui::Theme::dark() : wexo_ui::Theme::light();
    workspace_ = std::make_unique<Harness>(build_sample_workspace({}), theme_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  wexo_ui::Theme theme_ = wexo_ui::Theme::light();
  std::unique_ptr<Harness> workspace_;
};

// A long statement run again: the count of its rows is unknown, so the bar sweeps; Tab
// reaches Cancel, Enter presses it, and no file is left named as finished.
TEST_P(ExportProgressTest, AnUnknownTotalSweepsAndTheKeyboardCancels) {
  DbClientApp& app = workspace_->app();
  app.run_sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400000000) "
              "SELECT x, 'row ' || x AS label FROM c");
  workspace_->pump();
  ASSERT_TRUE(workspace_->session().query_result->truncated);
  const fs::path target = folder_ / "every.csv";
  start_export_to(*workspace_, target);

  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  const wexo_ui::AccessNode& card = node(tree, "db.export-progress");
  EXPECT_EQ(card.label, "Exporting all rows to every.csv");
  const wexo_ui::AccessNode& bar = node(tree, "db.export-progress.bar");
  EXPECT_EQ(bar.role, wexo_ui::AccessRole::ProgressBar);
  EXPECT_EQ(bar.label, "Rows exported");
  EXPECT_TRUE(std::regex_match(*bar.value, std::regex("[0-9,]+ rows?"))) << *bar.value;
  EXPECT_TRUE(std::regex_match(*bar.description,
                               std::regex("[0-9,]+ rows? · [0-9]+\\.[0-9] [kM]B · [0-9]+ s")))
      << *bar.description;
  EXPECT_TRUE(bar.states.busy);
  EXPECT_EQ(workspace_->session().status,
            Status{StatusWorking{"Exporting all rows to every.csv — Control+. stops"}});
  save_picture(*workspace_, theme_, "export-progress");

  // Control+Tab walks the stops; the card's Cancel is among them.
  const std::size_t stops = app.focus_stops().size();
  for (std::size_t step = 0; step < stops && app.focus().stop != FocusStop::ExportCancel; ++step) {
    app.handle_event(testing::next_stop_key());
  }
  ASSERT_EQ(app.focus().stop, FocusStop::ExportCancel);
  EXPECT_TRUE(node(app.accessibility(), std::string(kExportCancel)).states.focused);
  app.handle_event(testing::key(wexo_ui::NamedKey::Enter));
  workspace_->pump();
  EXPECT_FALSE(app.rows_export().has_value());
  EXPECT_EQ(workspace_->session().status,
            Status{StatusInformation{"Export cancelled: nothing was written to " + target.string()}});
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(app.accessibility()->find("db.export-progress"), nullptr) << "the card is gone";
  EXPECT_NE(app.focus().stop, FocusStop::ExportCancel);
}

// The Data tab knows its table's rows: the bar fills to the share written, and a click on
// Cancel is not needed for it to end by itself with every row.
TEST_P(ExportProgressTest, AKnownTotalFillsTheBar) {
  DbClientApp& app = workspace_->app();
  app.run_sql("CREATE TABLE many AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
              "FROM c WHERE x < 1000000) SELECT x, 'row ' || x AS label FROM c");
  workspace_->pump();
  workspace_->session().selected_tab = WorkspaceTab::Data;
  workspace_->session().select_table("main", "many");
  workspace_->pump();
  const fs::path target = folder_ / "many.csv";
  start_export_to(*workspace_, target);

  const QImage shown = workspace_->host().grab().toImage();
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  const wexo_ui::AccessNode& bar = node(tree, "db.export-progress.bar");
  const std::regex determinate("([0-9,]+) of 1,000,000 rows \\(([0-9]+)%\\)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(*bar.value, parts, determinate)) << *bar.value;
  const wexo_ui::Rect track = *bar.bounds;
  const auto colour_at = [&](double x) {
    return shown.pixelColor(static_cast<int>(x), static_cast<int>((track.y0 + track.y1) / 2));
  };
  const wexo_ui::Color accent = theme_.colors.accent;
  EXPECT_EQ(colour_at(track.x0 + 3), QColor(accent.r, accent.g, accent.b)) << "filled from the left";
  if (std::stoi(parts[2].str()) < 90) {
    EXPECT_NE(colour_at(track.x1 - 3), QColor(accent.r, accent.g, accent.b)) << "not yet full";
  }
  save_picture(*workspace_, theme_, "export-progress-known");

  workspace_->pump();
  EXPECT_EQ(workspace_->session().status,
            Status{StatusInformation{"Exported 1,000,000 rows to " + target.string()}});
}

INSTANTIATE_TEST_SUITE_P(Themes, ExportProgressTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Dark" : "Light";
                         });

}  // namespace
}  // namespace db_client
