// A chart painted into a recording scene: what a reader sees of each kind (ticks, legend,
// marks inside the plot, bars on their side for long names), the hover's words, and a
// million-point line drawn as one span per pixel column.
#include "chart/chart_paint.h"

#include <gtest/gtest.h>

#include "chart_result.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"

namespace db_client {
namespace {

using wexo_ui::FillOp;
using wexo_ui::PolylineOp;
using wexo_ui::Rect;

// Every chart in these tests is painted into a 640 × 360 area.
const Rect kArea{0, 0, 640, 360};

using testing::result_of;

// Dereferences the choice, so it is only used with results that get a chart.
ChartData chart_of(const QueryResult& result) { return chart_data(result, *choose_chart(result)); }

bool has_text(const wexo_ui::RecordingScene& scene, const std::string& text) {
  return scene.find_text(text) != nullptr;
}

// The 0.01 tolerance absorbs rounding for points lying exactly on the plot's edge.
bool inside(const Rect& outer, wexo_ui::Point point) {
  return point.x >= outer.x0 - 0.01 && point.x <= outer.x1 + 0.01 && point.y >= outer.y0 - 0.01 &&
         point.y <= outer.y1 + 0.01;
}

TEST(ChartPaintTest, ALineOverMonthsHasDateTicksALegendAndItsPointsInThePlot) {
  std::vector<ResultRow> rows;
  // The revenues run 350 to 4,200, so the value axis reaches a 4,000 tick. The extra December row
  // with a NULL produces the "1 NULL value not drawn" note.
  for (int month = 1; month <= 12; ++month) {
    rows.push_back({std::string("2024-") + (month < 10 ? "0" : "") + std::to_string(month) + "-01",
                    std::int64_t{month * 350}});
  }
  rows.push_back({std::string("2024-12-01"), NullCell{}});
  const ChartData data = chart_of(result_of({"month", "revenue"}, rows));
  const wexo_ui::FixedTextRenderer text;
  for (const wexo_ui::Theme& theme : {wexo_ui::Theme::light(), wexo_ui::Theme::dark()}) {
    wexo_ui::RecordingScene scene;
    paint_chart(scene, text, theme, kArea, data);
    EXPECT_TRUE(has_text(scene, "revenue"));
    EXPECT_TRUE(has_text(scene, "1 NULL value not drawn"));
    EXPECT_TRUE(has_text(scene, "2024-04"));
    EXPECT_TRUE(has_text(scene, "4,000"));
    const Rect plot = plot_rect(data, text, kArea);
    const std::vector<PolylineOp> lines = scene.ops_of<PolylineOp>();
    // Picks the series line out of all polylines by its colour, which differs between themes.
    const auto series = std::find_if(lines.begin(), lines.end(), [&](const PolylineOp& line) {
      return line.color == series_colour(0, theme.is_dark);
    });
    ASSERT_NE(series, lines.end());
    // Twelve points, not thirteen, because the NULL row is left out.
    EXPECT_EQ(series->points.size(), 12u);
    for (const wexo_ui::Point& point : series->points) {
      EXPECT_TRUE(inside(plot, point));
    }
    // Every layer the painter opened has been closed again.
    EXPECT_EQ(scene.open_layers(), 0);
  }
  // The hover names the nearest point's exact value and date somewhere over the plot.
  const Rect plot = plot_rect(data, text, kArea);
  bool found_march = false;
  // Scans the plot on a 2 × 4 pixel grid, looking for any position whose hover names March's
  // value, 3 × 350 = 1,050.
  for (double x = plot.x0; x <= plot.x1 && !found_march; x += 2) {
    for (double y = plot.y0; y <= plot.y1 && !found_march; y += 4) {
      found_march = hovered_value(data, text, kArea, {x, y}) ==
                    std::optional<std::string>("revenue: 1,050 at 2024-03-01");
    }
  }
  EXPECT_TRUE(found_march);
  EXPECT_EQ(hovered_value(data, text, kArea, {kArea.x1 - 1, kArea.y0 + 1}), std::nullopt);
}

TEST(ChartPaintTest, BarsStandOnZeroAndLieOnTheirSideForLongNames) {
  const wexo_ui::FixedTextRenderer text;
  const wexo_ui::Theme theme = wexo_ui::Theme::light();
  struct Case {
    std::vector<std::string> names;
    bool sideways;
  };
  // "Alternative & Punk" is a long enough name to turn the bars on their side, while the short
  // names keep them upright.
  for (const Case& each : {Case{{"Rock", "Jazz", "Metal"}, false},
                           Case{{"Rock", "Alternative & Punk", "Metal"}, true}}) {
    std::vector<ResultRow> rows;
    for (std::size_t index = 0; index < each.names.size(); ++index) {
      // The values 10, 20 and 30 make the third bar exactly three times the first.
      rows.push_back({each.names[index], std::int64_t{10 * static_cast<int>(index + 1)}});
    }
    const ChartData data = chart_of(result_of({"genre", "tracks"}, rows));
    wexo_ui::RecordingScene scene;
    paint_chart(scene, text, theme, kArea, data);
    std::vector<FillOp> bars;
    for (const FillOp& fill : scene.ops_of<FillOp>()) {
      // The bars are the fills in series colour 0, which sets them apart from other filled shapes.
      if (fill.color == series_colour(0, false)) {
        bars.push_back(fill);
      }
    }
    ASSERT_EQ(bars.size(), 3u);
    // The longest bar is the third; sideways bars grow to the right, others upwards.
    const auto length = [&](const FillOp& bar) {
      return each.sideways ? bar.rect.width() : bar.rect.height();
    };
    EXPECT_GT(length(bars[2]), length(bars[0]));
    EXPECT_NEAR(length(bars[2]) / length(bars[0]), 3.0, 0.01);
    // Sideways bars all start at the same left edge, whereas upright bars stand at different x
    // positions.
    EXPECT_EQ(bars[0].rect.x0 == bars[1].rect.x0, each.sideways);
    EXPECT_TRUE(has_text(scene, "Metal"));
  }
}

TEST(ChartPaintTest, AMillionPointLineIsDrawnWithinThePlotsPixels) {
  ChartData data;
  data.kind = ChartKind::Line;
  ChartSeries series{"value", {}};
  // The values rise in a sawtooth, from 0 up to 996 and back to 0, which gives every pixel column
  // a spread of heights.
  for (int at = 0; at < 1'000'000; ++at) {
    series.points.push_back({static_cast<double>(at), static_cast<double>(at % 997)});
  }
  data.series.push_back(std::move(series));
  const wexo_ui::FixedTextRenderer text;
  wexo_ui::RecordingScene scene;
  paint_chart(scene, text, wexo_ui::Theme::light(), kArea, data);
  // One span per pixel column, each within the plot, from the column's lowest to its highest.
  std::size_t spans = 0;
  const Rect plot = plot_rect(data, text, kArea);
  // Each span must lie within the plot, allowing one pixel of slack on the left and two on the
  // right.
  for (const FillOp& fill : scene.ops_of<FillOp>()) {
    if (fill.color == series_colour(0, false)) {
      ++spans;
      EXPECT_GE(fill.rect.x0, plot.x0 - 1);
      EXPECT_LE(fill.rect.x1, plot.x1 + 2);
    }
  }
  // There is at most one span per pixel column, and more than half the columns get one.
  EXPECT_LE(spans, static_cast<std::size_t>(plot.width()) + 1);
  EXPECT_GT(spans, static_cast<std::size_t>(plot.width()) / 2);
}

TEST(ChartPaintTest, NothingToDrawPaintsNothing) {
  wexo_ui::RecordingScene scene;
  paint_chart(scene, wexo_ui::FixedTextRenderer(), wexo_ui::Theme::light(), kArea, ChartData{});
  // An empty ChartData records no drawing operations at all, not even axes or text.
  EXPECT_TRUE(scene.ops().empty());
}

}  // namespace
}  // namespace db_client
