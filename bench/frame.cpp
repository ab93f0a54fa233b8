// Whole-workspace frame figures: one frame is what the host does for a repaint -- frame
// sync, layout (build, compute, apply) and paint -- on a 1280 x 800 window, painted through
// the Qt raster scene into an offscreen image with the real text renderer. The target is a
// frame of at most 8 ms in each case:
//
//   sample:        the default start (sample query result, three profiles);
//   result:        a 1000 x 20 query result in the query grid (steady frames);
//   result first:  the frame that shows a new 1000 x 20 result and measures its columns;
//   catalog:       a catalog of 2,000 tables x 20 columns, every table's columns listed;
//   catalog wheel: the same, scrolled by one wheel step (3 rows) before every frame;
//   selection:     the 1000 x 20 result with a selected range, both scrollbars and the value
//                  panel open on a long text cell;
//   pending edits: the Data tab on a 100-row x 20-column table page with 1,000 of its cells
//                  edited and not applied (steady frames, and frames after one more edit).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/startup.h"
#include "frame_fixtures.h"
#include "framework/ui/input.h"
#include "framework/ui/layout.h"

namespace {

using db_client::DbClientApp;

constexpr std::size_t kCatalogTables = 2000;
constexpr std::size_t kColumnsPerTable = 20;

void frame(DbClientApp& app, bench::Canvas& canvas) {
  app.frame_sync();
  wexo_ui::LayoutTree tree;
  const std::optional<wexo_ui::NodeId> root = app.build_layout(tree);
  tree.compute(*root, {bench::kFrameWidth, bench::kFrameHeight});
  app.apply_layout(tree, {0.0, 0.0});
  wexo_ui::DrawContext context{*canvas.scene, *canvas.text, canvas.theme,
                               {0.0, 0.0, bench::kFrameWidth, bench::kFrameHeight}};
  app.draw(context);
}

std::unique_ptr<DbClientApp> sample_workspace(bench::Canvas& canvas) {
  std::unique_ptr<DbClientApp> app = db_client::build_sample_workspace({});
  frame(*app, canvas);
  frame(*app, canvas);
  return app;
}

void click(DbClientApp& app, wexo_ui::Point at) {
  wexo_ui::PointerPress press;
  press.position = at;
  app.handle_event(press);
  wexo_ui::PointerRelease release;
  release.position = at;
  app.handle_event(release);
}

// A wheel turn of `lines` at `at`; negative lines scroll down.
void wheel(DbClientApp& app, wexo_ui::Point at, double lines) {
  wexo_ui::Wheel turn;
  turn.position = at;
  turn.y = lines;
  app.handle_event(turn);
}

// Replaces the sample catalog with a wide one and opens every table's column list the way a
// user would: a click on the table's disclosure, then a wheel step of 7 lines (21 rows, the
// table and its 20 columns) to bring the next table to the same place.
std::unique_ptr<DbClientApp> catalog_workspace(bench::Canvas& canvas) {
  std::unique_ptr<DbClientApp> app = sample_workspace(canvas);
  app->session().catalog = bench::wide_catalog(kCatalogTables);
  frame(*app, canvas);
  const db_client::SchemaTreeState& tree = app->tree();
  for (std::size_t table = 0; table < kCatalogTables; ++table) {
    const std::size_t row = 1 + table * (kColumnsPerTable + 1);
    const double y = tree.rect.y0 + tree.header_height +
                     (static_cast<double>(row - tree.first_row) + 0.5) * tree.row_height;
    click(*app, {tree.rect.x0 + 10.0, y});
    wheel(*app, {tree.rect.x0 + 10.0, y}, -7.0);
  }
  for (const db_client::CatalogRelation& relation : app->session().catalog.schemas[0].tables) {
    if (!tree.is_table_expanded("main", relation.name)) {
      throw std::runtime_error("table " + relation.name + " did not expand");
    }
  }
  wheel(*app, {tree.rect.x0 + 10.0, tree.rect.y0 + 40.0},
        static_cast<double>(kCatalogTables) * -3.5);
  frame(*app, canvas);
  return app;
}

void BM_SampleFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = sample_workspace(canvas);
  for (auto _ : state) {
    frame(*app, canvas);
  }
}

void BM_ResultFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = sample_workspace(canvas);
  app->session().query_result = bench::wide_result();
  ++app->session().result_generation;
  frame(*app, canvas);
  for (auto _ : state) {
    frame(*app, canvas);
  }
}

void BM_ResultFirstFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = sample_workspace(canvas);
  app->session().query_result = bench::wide_result();
  for (auto _ : state) {
    ++app->session().result_generation;
    frame(*app, canvas);
  }
}

void BM_SelectionPanelFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = sample_workspace(canvas);
  app->session().query_result = bench::wide_result();
  ++app->session().result_generation;
  frame(*app, canvas);
  db_client::GridState& grid = app->shown_grid();
  grid.select_cell({2, 1}, false);
  grid.select_cell({12, 5}, true);  // column 5 holds the 90-character texts
  app->set_value_panel_open(true);
  frame(*app, canvas);
  if (!app->value_panel_open() || grid.vertical_track().is_empty() ||
      grid.horizontal_track().is_empty()) {
    throw std::runtime_error("the selection frame lacks its panel or scrollbars");
  }
  for (auto _ : state) {
    frame(*app, canvas);
  }
}

void BM_CatalogFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = catalog_workspace(canvas);
  for (auto _ : state) {
    frame(*app, canvas);
  }
}

void BM_CatalogWheelFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = catalog_workspace(canvas);
  const wexo_ui::Point over_tree{app->tree().rect.x0 + 40.0, app->tree().rect.y0 + 60.0};
  std::size_t last_first_row = app->tree().first_row;
  for (auto _ : state) {
    wheel(*app, over_tree, -1.0);
    if (app->tree().first_row == last_first_row) {  // the end: start over from the top
      wheel(*app, over_tree, 1e6);
    }
    last_first_row = app->tree().first_row;
    frame(*app, canvas);
  }
}

// The sample workspace on the Data tab of `wide`, a table of 100 rows x 20 text columns, with
// its first 10 columns of every row edited in place and pending.
std::unique_ptr<DbClientApp> pending_edits_workspace(bench::Canvas& canvas) {
  std::unique_ptr<DbClientApp> app = sample_workspace(canvas);
  std::string create = "CREATE TABLE wide (id INTEGER PRIMARY KEY";
  std::string values =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
      "100) INSERT INTO wide SELECT i";
  for (int column = 1; column < 20; ++column) {
    create += ", c" + std::to_string(column) + " TEXT";
    values += ", 'value ' || i || ' of column " + std::to_string(column) + "'";
  }
  app->run_sql(create + ")");
  app->drain_worker_blocking();
  app->run_sql(values + " FROM n");
  app->drain_worker_blocking();
  app->session().select_table("main", "wide");
  app->perform_semantic_action("db.tab:data", {});
  app->drain_worker_blocking();
  frame(*app, canvas);
  for (std::size_t row = 0; row < 100; ++row) {
    for (std::size_t column = 1; column <= 10; ++column) {
      app->shown_grid().select_cell({row, column}, false);
      if (!app->begin_cell_edit()) {
        throw std::runtime_error("cell " + std::to_string(row) + " could not be edited");
      }
      app->table_editing().input.set_text("edited " + std::to_string(row * 100 + column));
      app->commit_cell_edit();
    }
  }
  frame(*app, canvas);
  if (app->table_editing().changes.count() != 1000) {
    throw std::runtime_error("the page does not hold 1,000 pending edits");
  }
  return app;
}

void BM_PendingEditsFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = pending_edits_workspace(canvas);
  for (auto _ : state) {
    frame(*app, canvas);
  }
}

// Every frame follows one more edit (undone again on the next), so the pending values are laid
// over the page again before the paint.
void BM_PendingEditsAfterEditFrame(benchmark::State& state) {
  bench::Canvas canvas(1);
  std::unique_ptr<DbClientApp> app = pending_edits_workspace(canvas);
  bool edited = false;
  for (auto _ : state) {
    if (edited) {
      app->undo_pending_change();
    } else {
      app->shown_grid().select_cell({50, 15}, false);
      static_cast<void>(app->begin_cell_edit());
      app->table_editing().input.set_text("one more");
      app->commit_cell_edit();
    }
    edited = !edited;
    frame(*app, canvas);
  }
}

BENCHMARK(BM_SampleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionPanelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogWheelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingEditsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingEditsAfterEditFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_offscreen_benchmarks<QApplication>(argc, argv);
}
