// Frame figures for the result grid and the schema tree: measuring and painting through
// the Qt raster scene with the real text renderer, offscreen, on a 1280 x 800 window (also
// at a device pixel ratio of 2). The target is a frame of at most 8 ms for each case.
//
//   grid:  a 1000 x 20 query result in the data grid's rectangle -- the first frame of a new
//          result (measure + paint), a steady frame, and one wheel step (3 rows) + paint;
//   tree:  a catalog of N tables x 20 columns with every table's columns listed -- a
//          steady frame, one wheel step (3 rows) + paint, and the first frame after a
//          catalog reload; N = 10, 2,000 and 10,000 shows that the cost does not grow;
//   structure view: one table of 20 columns with its keys and indexes;
//   copy:  the whole 1000 x 20 result selected and copied as tab-separated text (the
//          clipboard's text; target at most 10 ms).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "frame_fixtures.h"
#include "grid/grid_state.h"
#include "grid/selection_copy.h"
#include "schema_tree/schema_tree_state.h"
#include "schema_tree/structure_view.h"

namespace {

using bench::Canvas;
using bench::wide_catalog;
using bench::wide_result;
using db_client::Catalog;
using db_client::QueryResult;

// Where the workspace puts the data grid and the tree in a wide 1280 x 800 window.
constexpr wexo_ui::Rect kGridRect{276, 78, 1272, 792};
constexpr wexo_ui::Rect kTreeRect{0, 122, 268, 800};
constexpr std::int64_t kWheelStepRows = 3;

// A tree with every table of `catalog` listing its columns.
db_client::SchemaTreeState expanded_tree(const Catalog& catalog) {
  db_client::SchemaTreeState tree;
  tree.rect = kTreeRect;
  for (const db_client::CatalogRelation& relation : catalog.schemas[0].tables) {
    tree.toggle_table("main", relation.name);
  }
  return tree;
}

void BM_GridFirstFrame(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  const QueryResult result = wide_result();
  db_client::GridState grid;
  grid.rect = kGridRect;
  for (auto _ : state) {
    grid.measure_columns(result, *canvas.text);
    grid.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, result);
  }
}

void BM_GridFrame(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  const QueryResult result = wide_result();
  db_client::GridState grid;
  grid.rect = kGridRect;
  grid.measure_columns(result, *canvas.text);
  for (auto _ : state) {
    grid.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, result);
  }
}

void BM_GridCopyTsv(benchmark::State& state) {
  Canvas canvas(1);
  const QueryResult result = wide_result();
  db_client::GridState grid;
  grid.rect = kGridRect;
  grid.measure_columns(result, *canvas.text);
  grid.select_all();
  for (auto _ : state) {
    const std::string text = db_client::tsv_text(db_client::selected_cells(grid, result), false);
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_GridWheelStep(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  const QueryResult result = wide_result();
  db_client::GridState grid;
  grid.rect = kGridRect;
  grid.measure_columns(result, *canvas.text);
  for (auto _ : state) {
    if (grid.first_row == grid.largest_first_row(result.rows.size())) {
      grid.first_row = 0;
    }
    grid.scroll_rows(kWheelStepRows, result.rows.size());
    grid.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, result);
  }
}

void BM_TreeFrame(benchmark::State& state) {
  Canvas canvas(1);
  const Catalog catalog = wide_catalog(static_cast<std::size_t>(state.range(0)));
  db_client::SchemaTreeState tree = expanded_tree(catalog);
  tree.scroll(static_cast<std::int64_t>(tree.row_count(catalog) / 2), tree.row_count(catalog));
  for (auto _ : state) {
    tree.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, catalog);
  }
}

void BM_TreeWheelStep(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(1)));
  const Catalog catalog = wide_catalog(static_cast<std::size_t>(state.range(0)));
  db_client::SchemaTreeState tree = expanded_tree(catalog);
  tree.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, catalog);
  const std::size_t rows = tree.row_count(catalog);
  for (auto _ : state) {
    const std::size_t before = tree.first_row;
    tree.scroll(kWheelStepRows, rows);
    if (tree.first_row == before) {
      tree.first_row = 0;
    }
    tree.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, catalog);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Two catalogs of the same shape painted in turn: every frame rebuilds the row index.
void BM_TreeFrameAfterReload(benchmark::State& state) {
  Canvas canvas(1);
  const Catalog first = wide_catalog(static_cast<std::size_t>(state.range(0)));
  const Catalog second = first;
  db_client::SchemaTreeState tree = expanded_tree(first);
  bool use_first = true;
  for (auto _ : state) {
    tree.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette,
               use_first ? first : second);
    use_first = !use_first;
  }
}

void BM_StructureView(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  db_client::CatalogRelation relation = wide_catalog(1).schemas[0].tables[0];
  relation.foreign_keys = {{"column_1", "albums", "id"}, {"column_2", "artists", "id"}};
  relation.indexes = {{"idx_column_1", {"column_1"}, false},
                      {"uq_column_2_3", {"column_2", "column_3"}, true}};
  db_client::StructureView view;
  for (auto _ : state) {
    view.paint(*canvas.scene, *canvas.text, canvas.theme, canvas.palette, relation,
               {284, 86, 1272, 792});
  }
}

BENCHMARK(BM_GridFirstFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridCopyTsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridWheelStep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFrame)->Arg(10)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWheelStep)
    ->Args({10, 1})
    ->Args({2000, 1})
    ->Args({10000, 1})
    ->Args({2000, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFrameAfterReload)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureView)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_offscreen_benchmarks(argc, argv); }
