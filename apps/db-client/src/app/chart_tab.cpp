// The Chart tab: the current result drawn, its band of controls, and the chart written as a
// PNG or SVG picture of the size it is shown at.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <fstream>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "chart/chart_paint.h"
#include "chart/chart_stream.h"
#include "chart/svg_scene.h"
#include "framework/ui/qt_scene.h"
#include "framework/ui/qt_text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"
#include "model/count_text.h"

namespace db_client {

namespace {

// PNG pictures are drawn at twice the logical size, so they stay crisp on a dense screen.
constexpr double kPngScale = 2.0;

}  // namespace

// The Data tab's page when charting table data, else the query result; null when there is none or
// it returned no rows.
const QueryResult* DbClientApp::chart_result() const {
  const std::optional<QueryResult>& shown = chart_of_data_ ? session_.table_page
                                                           : session_.query_result;
  return shown && shown->returned_rows ? &*shown : nullptr;
}

void DbClientApp::paint_chart_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette) {
  // Table pages get odd generations and query results even ones, so the two sources never collide:
  // table generation 3 gives 7, result generation 3 gives 6, and switching source always makes
  // follow start over.
  const std::uint64_t generation =
      chart_of_data_ ? session_.table_rows_generation * 2 + 1 : session_.result_generation * 2;
  chart_view_.follow(chart_result(), generation);
  const wexo_ui::Rect& content = layout_.content;
  // The chart ends above the status pill, so the pill never hides its axis labels.
  const double bottom = std::min(content.y1 - 8, layout_.app.y1 - status_pill_reach(context.text) - 4);
  // The bottom is floored at the band's top, so a short window yields an empty area rather than an
  // inverted one.
  const wexo_ui::Rect area{content.x0 + 8, content.y0 + layout_.chrome.tab_strip_height + 4,
                           content.x1 - 8, std::max(bottom, content.y0 + layout_.chrome.tab_strip_height + 4)};
  chart_view_.paint(context, palette, area, layout_.pointer, focus_.stop == FocusStop::Chart);
  // Remembered so export_chart draws the file in the theme last painted.
  chart_theme_dark_ = context.theme.is_dark;
}

// Ids without the "db.chart." prefix return false so other handlers can take them. The two export
// actions only open a save picker; poll_chart_export writes the file once the answer arrives.
bool DbClientApp::perform_chart_action(std::string_view id) {
  if (!id.starts_with("db.chart.")) {
    return false;
  }
  if (id == kChartPngAction || id == kChartSvgAction) {
    if (!chart_view_.choice()) {
      session_.status = StatusError{"There is no chart to export"};
      return true;
    }
    const bool svg = id == kChartSvgAction;
    chart_export_ = ChartExport{
        wexo_ui::PickRequest::save(svg ? "chart.svg" : "chart.png")
            .title(svg ? "Export chart as SVG" : "Export chart as PNG")
            .accept_label("Export")
            .filter(svg ? wexo_ui::FileFilter::make("SVG picture", {"*.svg"})
                        : wexo_ui::FileFilter::make("PNG picture", {"*.png"}))
            .thread_name("db-client-export-chart")
            .send(),
        svg};
    return true;
  }
  if (id == kChartAllRowsAction) {
    chart_all_rows();
    return true;
  }
  return chart_view_.perform(id);
}

// The checks run in order and the first failure becomes the error status. Only a truncated query
// result is charted again (never the Data tab), and only while no CSV export or other all-rows
// read is running, since the worker streams one export at a time here.
void DbClientApp::chart_all_rows() {
  const auto begun = [this]() -> std::expected<void, std::string> {
    if (session_.active() == nullptr || !session_.connected) {
      return std::unexpected("Connect to a database before charting all rows");
    }
    if (!chart_view_.choice() || !chart_view_.truncated() || chart_of_data_) {
      return std::unexpected("Only a query result cut short is charted again for all its rows");
    }
    if (rows_export_ || csv_export_) {
      return std::unexpected("Rows are already being read for an export: wait for it, or stop it");
    }
    std::expected<AllRowsSource, std::string> source = rerun_source();
    if (!source) {
      return std::unexpected("The chart shows only the loaded rows: " + source.error());
    }
    // An empty path marks this as a chart rather than a file; the ChartStream reports through the
    // shared progress, and the chart view's generation is stored so the reply can be matched
    // against it.
    RunningRowsExport running;
    running.progress = std::make_shared<StreamProgress>();
    running.chart = std::make_shared<ChartStream>(*chart_view_.choice(),
                                                  chart_view_.data().x_is_time,
                                                  running.progress.get());
    running.chart_generation = chart_view_.generation();
    send_rows_export(std::move(*source), std::move(running));
    return {};
  }();
  if (!begun) {
    session_.status = StatusError{begun.error()};
  }
}

// A written reply only replaces the chart when the view kept the same generation and choice as
// when the read began; otherwise the loaded rows stay and the status says so.
void DbClientApp::apply_rows_charted(const RunningRowsExport& finished, RowsExported reply) {
  const std::string loaded = "the chart shows the first " +
                             grouped_count(chart_view_.result_rows()) + " rows";
  switch (reply.end) {
    case ExportEnd::Written:
      if (chart_view_.generation() != finished.chart_generation || !chart_view_.choice() ||
          *chart_view_.choice() != finished.chart->choice()) {
        session_.status = StatusInformation{"The chart changed while its rows were read: " + loaded};
        return;
      }
      chart_view_.show_all_rows(finished.chart->data(), reply.rows);
      session_.status = StatusInformation{"Charted all " + counted(reply.rows, "row", "rows")};
      return;
    case ExportEnd::Cancelled:
      session_.status = StatusInformation{"Chart all rows cancelled: " + loaded};
      return;
    case ExportEnd::Failed:
      session_.status = StatusError{"Couldn't chart all rows: " + reply.error};
      return;
    case ExportEnd::RefusedInTransaction:
      session_.status = StatusInformation{
          "Not charted again: running the statement inside the open transaction could abort it; " +
          loaded};
      return;
  }
}

// Polled repeatedly while chart_export_ is set (wake_at looks every 100 ms). chart_export_ is
// cleared before the file is written, so a later poll cannot act on the same answer; any answer
// other than a chosen path or a failure just ends the export with the status unchanged.
void DbClientApp::poll_chart_export() {
  if (!chart_export_) {
    return;
  }
  std::optional<wexo_ui::PickAnswer> answer = chart_export_->pick.poll();
  if (!answer) {
    return;
  }
  const bool svg = chart_export_->svg;
  chart_export_.reset();
  if (const auto* picked = std::get_if<wexo_ui::PickChosen>(&*answer)) {
    const auto written = export_chart(picked->path, svg);
    session_.status = written ? Status{StatusInformation{"Chart written to " + picked->path.string()}}
                              : Status{StatusError{written.error()}};
  } else if (const auto* failed = std::get_if<wexo_ui::PickFailed>(&*answer)) {
    session_.status = StatusError{"Couldn't open the save dialog: " + failed->message};
  }
}

// The picture takes the size the plot area last had on screen, or 900×540 when it was never
// painted, drawn from origin 0,0.
std::expected<void, std::string> DbClientApp::export_chart(const std::filesystem::path& path,
                                                           bool svg) {
  const ChartData& data = chart_view_.data();
  wexo_ui::Rect shown = chart_view_.plot_area();
  if (shown.is_empty()) {
    shown = {0, 0, 900, 540};
  }
  const wexo_ui::Rect area{0, 0, shown.width(), shown.height()};
  const wexo_ui::Theme theme = chart_theme_dark_ ? wexo_ui::Theme::dark() : wexo_ui::Theme::light();
  const wexo_ui::QtTextRenderer text;
  if (svg) {
    SvgScene scene(area.width(), area.height());
    scene.fill_rect(area, theme.colors.background);
    paint_chart(scene, text, theme, area, data);
    // The stream is closed before it is checked, so failures while flushing are caught too.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << scene.document();
    file.close();
    if (!file) {
      return std::unexpected("Couldn't write " + path.string());
    }
    return {};
  }
  // The image has twice the pixels, with a device pixel ratio of 2, so drawing still uses logical
  // coordinates: a 900×540 plot becomes a 1800×1080 image.
  QImage image(static_cast<int>(area.width() * kPngScale), static_cast<int>(area.height() * kPngScale),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kPngScale);
  {
    // The painter is scoped so it finishes before the image is saved.
    QPainter painter(&image);
    wexo_ui::QtScene scene(painter);
    scene.fill_rect(area, theme.colors.background);
    paint_chart(scene, text, theme, area, data);
  }
  if (!image.save(QString::fromStdString(path.string()), "PNG")) {
    return std::unexpected("Couldn't write " + path.string());
  }
  return {};
}

}  // namespace db_client
