// Frame figures for a drawn query plan of 200 nodes (a PostgreSQL EXPLAIN ANALYZE in JSON: hash
// joins down to sequential and index scans, eight levels deep), painted through the Qt raster
// scene with the real text renderer, offscreen, in a 1280 x 800 window's query tab. The target
// is a frame of at most 8 ms.
//
//   parse:       the JSON read into the plan tree;
//   rows:        the tree laid out as the view's rows (depth, share, costliest, flags);
//   first frame: parse, show and paint, as when the plan arrives;
//   frame:       a steady frame of the shown plan (also at a device pixel ratio of 2).
#include <benchmark/benchmark.h>

#include <string>

#include "app/plan_view.h"
#include "frame_fixtures.h"
#include "framework/ui/widget.h"
#include "plan/plan_rows.h"
#include "plan/plan_tree.h"

namespace {

using bench::Canvas;
using db_client::PlanNode;

constexpr int kNodes = 200;
constexpr wexo_ui::Rect kPlanRect{276, 160, 1272, 792};

// Node `index` of a binary tree of kNodes in heap order: joins above, scans at the leaves.
std::string plan_node_json(int index) {
  const int left = 2 * index + 1;
  const int right = 2 * index + 2;
  const bool leaf = left >= kNodes;
  const std::string number = std::to_string(index);
  std::string json = "{\"Node Type\": \"" + std::string(leaf ? (index % 3 ? "Seq Scan" : "Index Scan")
                                                               : "Hash Join") +
                     "\", ";
  if (leaf) {
    json += "\"Relation Name\": \"table_" + number + "\", \"Alias\": \"t" + number + "\", ";
    if (index % 3 == 0) {
      json += "\"Index Name\": \"table_" + number + "_pkey\", ";
    }
  } else {
    json += "\"Join Type\": \"Inner\", \"Hash Cond\": \"(t" + number + ".id = t" +
            std::to_string(left) + ".ref_id)\", ";
  }
  json += "\"Plan Rows\": " + std::to_string(100 + index * 37 % 5000) +
          ", \"Total Cost\": " + std::to_string(kNodes - index) + ".5" +
          ", \"Actual Rows\": " + std::to_string(index % 7 == 0 ? 90'000 : 120 + index) +
          ", \"Actual Loops\": 1, \"Actual Total Time\": " + std::to_string(kNodes - index) + ".25";
  if (!leaf) {
    json += ", \"Plans\": [" + plan_node_json(left);
    if (right < kNodes) {
      json += ", " + plan_node_json(right);
    }
    json += "]";
  }
  return json + "}";
}

const std::string& plan_json() {
  static const std::string json =
      "[{\"Plan\": " + plan_node_json(0) + ", \"Planning Time\": 1.5, \"Execution Time\": 210.5}]";
  return json;
}

db_client::ShownPlan shown_plan() {
  db_client::ShownPlan plan;
  plan.mode = db_client::ExplainMode::Analyze;
  plan.engine = db_client::Engine::Postgres;
  plan.statement = "SELECT …";
  plan.root = *db_client::parse_pg_plan(plan_json());
  plan.raw = plan_json();
  return plan;
}

void paint(Canvas& canvas, db_client::PlanView& view) {
  wexo_ui::DrawContext context{*canvas.scene, *canvas.text, canvas.theme, kPlanRect};
  view.paint(context, canvas.palette, kPlanRect, {-1, -1}, false);
}

void BM_PlanParse(benchmark::State& state) {
  for (auto _ : state) {
    const auto root = db_client::parse_pg_plan(plan_json());
    benchmark::DoNotOptimize(root->children.size());
  }
}

void BM_PlanRows(benchmark::State& state) {
  const PlanNode root = *db_client::parse_pg_plan(plan_json());
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = db_client::plan_rows(root).rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["nodes"] = static_cast<double>(rows);
}

void BM_PlanFirstFrame(benchmark::State& state) {
  Canvas canvas(1);
  for (auto _ : state) {
    db_client::PlanView view;
    view.show(shown_plan());
    paint(canvas, view);
  }
}

void BM_PlanFrame(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  db_client::PlanView view;
  view.show(shown_plan());
  for (auto _ : state) {
    paint(canvas, view);
  }
}

BENCHMARK(BM_PlanParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_offscreen_benchmarks(argc, argv); }
