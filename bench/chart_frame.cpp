// Frame figures for charts, painted through the Qt raster scene with the real text renderer,
// offscreen, in a 1280 x 800 window's chart area (also at a device pixel ratio of 2). The
// target is a frame of at most 8 ms.
//
//   line:    1,000 rows × 5 series over time, the result's first frame (the chart's data is
//            built from the result, then painted) and a steady frame;
//   million: one series of 1,000,000 points, reduced to the plot's pixel columns and painted;
//   bars:    60 categories × 2 series (the largest 50 and "other");
//   all rows: Chart all rows of 1,000,000 streamed rows (their fields as an engine's text):
//            the reduction as they arrive, for each kind, and the frame of the reduced line.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "chart/chart_data.h"
#include "chart/chart_paint.h"
#include "chart/chart_stream.h"
#include "frame_fixtures.h"

namespace {

using bench::Canvas;
using db_client::ChartData;
using db_client::QueryResult;

constexpr wexo_ui::Rect kChartRect{276, 78, 1272, 792};

QueryResult daily_result() {
  QueryResult result;
  result.returned_rows = true;
  result.columns = {"day", "orders", "revenue", "cost", "refunds", "visits"};
  for (std::int64_t row = 0; row < 1000; ++row) {
    const std::int64_t day = 19'000 + row;  // days since 1970
    const auto date = std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    result.rows.push_back({std::string(text), row % 97, static_cast<double>(row * 13 % 1000),
                           static_cast<double>(row % 400), row % 7, row * 3 % 2000});
  }
  return result;
}

void BM_LineFirstFrame(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  const QueryResult result = daily_result();
  for (auto _ : state) {
    const ChartData data = db_client::chart_data(result, *db_client::choose_chart(result));
    db_client::paint_chart(*canvas.scene, *canvas.text, canvas.theme, kChartRect, data);
  }
}

void BM_LineFrame(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  const QueryResult result = daily_result();
  const ChartData data = db_client::chart_data(result, *db_client::choose_chart(result));
  for (auto _ : state) {
    db_client::paint_chart(*canvas.scene, *canvas.text, canvas.theme, kChartRect, data);
  }
}

void BM_MillionPointFrame(benchmark::State& state) {
  Canvas canvas(1);
  ChartData data;
  data.kind = db_client::ChartKind::Line;
  db_client::ChartSeries series{"value", {}};
  for (int at = 0; at < 1'000'000; ++at) {
    series.points.push_back({static_cast<double>(at), static_cast<double>(std::int64_t{at} * 7919 % 1000)});
  }
  data.series.push_back(std::move(series));
  for (auto _ : state) {
    db_client::paint_chart(*canvas.scene, *canvas.text, canvas.theme, kChartRect, data);
  }
}

void BM_BarsFrame(benchmark::State& state) {
  Canvas canvas(1);
  QueryResult result;
  result.returned_rows = true;
  result.columns = {"genre", "tracks", "albums"};
  for (std::int64_t row = 0; row < 60; ++row) {
    result.rows.push_back({"genre " + std::to_string(row), row * 37 % 500, row % 40});
  }
  const ChartData data = db_client::chart_data(result, *db_client::choose_chart(result));
  for (auto _ : state) {
    db_client::paint_chart(*canvas.scene, *canvas.text, canvas.theme, kChartRect, data);
  }
}

// 1,000,000 rows of a day, a label and two numbers, as an engine streams their text.
struct StreamedRows {
  StreamedRows() {
    for (std::int64_t row = 0; row < 1'000'000; ++row) {
      const auto date =
          std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{10'000 + row % 9'000}}};
      char day[16];
      std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
      texts.push_back({day, "customer " + std::to_string(row % 5'000),
                       std::to_string(row * 7'919 % 100'000 / 100.0), std::to_string(row % 977)});
    }
  }
  std::vector<std::array<std::string, 4>> texts;
  const std::vector<std::string> columns = {"day", "customer", "amount", "items"};
};

const StreamedRows& streamed_rows() {
  static const StreamedRows rows;
  return rows;
}

ChartData chart_all_rows(const db_client::ChartChoice& choice) {
  const StreamedRows& rows = streamed_rows();
  db_client::StreamProgress progress;
  db_client::ChartStream stream(choice, true, &progress);
  stream.begin(rows.columns);
  db_client::StreamedField fields[4];
  for (const auto& row : rows.texts) {
    for (std::size_t column = 0; column < 4; ++column) {
      fields[column] = {column == 0 || column == 1 ? db_client::FieldKind::Text
                                                   : db_client::FieldKind::Number,
                        row[column]};
    }
    stream.row(fields);
  }
  return stream.data();
}

const db_client::ChartChoice kAllRowsChoices[] = {
    {db_client::ChartKind::Line, 0, {2, 3}},
    {db_client::ChartKind::Bars, 1, {2}},
    {db_client::ChartKind::Histogram, 2, {2}},
    {db_client::ChartKind::Scatter, 3, {2}},
};

// Arg: line (2 series), bars, histogram, scatter.
void BM_ChartAllRowsReduce(benchmark::State& state) {
  streamed_rows();
  std::size_t points = 0;
  for (auto _ : state) {
    const ChartData data = chart_all_rows(kAllRowsChoices[state.range(0)]);
    points = data.series.front().points.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points_kept"] = static_cast<double>(points);
}

void BM_ChartAllRowsFrame(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  const ChartData data = chart_all_rows(kAllRowsChoices[0]);
  for (auto _ : state) {
    db_client::paint_chart(*canvas.scene, *canvas.text, canvas.theme, kChartRect, data);
  }
}

BENCHMARK(BM_LineFirstFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionPointFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartAllRowsReduce)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartAllRowsFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_offscreen_benchmarks(argc, argv); }
