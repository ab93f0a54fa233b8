// Figures for the command search with a large catalog connected (2,000 tables of 20 columns
// each): the refresh of one frame after one typed character, a frame with nothing changed,
// the full rebuild after a catalog change, and queries of one to three characters and of a
// whole column name. Run: build/bench/search_bench
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_resources.h"
#include "actions/database_search.h"
#include "doc/editor_text.h"
#include "large_catalog.h"

namespace {

using namespace db_client;

using bench::large_catalog;

// A connected PostgreSQL workspace with the large catalog, a result and some history.
struct Workspace {
  crdt::Document document;
  std::vector<ConnectionProfile> profiles;
  Catalog catalog = large_catalog(2000, 20);
  QueryResult result;
  std::vector<std::string> summaries;
  std::vector<HistoryEntryInput> history;

  Workspace() {
    ConnectionProfile profile = new_profile("Warehouse", Engine::Postgres);
    profile.database = "warehouse";
    profile.connected = true;
    profiles.push_back(profile);
    profiles.push_back(new_profile("Staging", Engine::Mysql));
    result.columns = {"id"};
    result.returned_rows = true;
    summaries.reserve(20);
    for (std::uint64_t generation = 1; generation <= 20; ++generation) {
      summaries.push_back(std::to_string(generation) + " rows \xC2\xB7 1.0 ms");
      history.push_back(HistoryEntryInput{profile.id, generation, summaries.back(), "SELECT 1"});
    }
    write_editor_text(document, "SELECT 1");
  }

  ActionResourceInput input() {
    return ActionResourceInput{.document = &document,
                               .profiles = profiles,
                               .active_profile = 0,
                               .connected = true,
                               .catalog = &catalog,
                               .query_result = &result,
                               .result_generation = 20,
                               .recent_queries = history,
                               .connection_mutations = true,
                               .workspace_problems = {}};
  }
};

void refresh_or_fail(benchmark::State& state, ActionResourceState& resources,
                     const ActionResourceInput& input) {
  if (!refresh_action_resources(resources, input)) {
    state.SkipWithError("refresh failed");
  }
}

void BM_FrameAfterOneTypedCharacter(benchmark::State& state) {
  Workspace workspace;
  ActionResourceState resources;
  refresh_or_fail(state, resources, workspace.input());
  std::string text = read_editor_text(workspace.document);
  for (auto _ : state) {
    text.push_back('x');
    write_editor_text(workspace.document, text);
    refresh_or_fail(state, resources, workspace.input());
  }
}
BENCHMARK(BM_FrameAfterOneTypedCharacter)->Unit(benchmark::kMillisecond);

void BM_FrameWithNothingChanged(benchmark::State& state) {
  Workspace workspace;
  ActionResourceState resources;
  refresh_or_fail(state, resources, workspace.input());
  for (auto _ : state) {
    refresh_or_fail(state, resources, workspace.input());
  }
}
BENCHMARK(BM_FrameWithNothingChanged)->Unit(benchmark::kMillisecond);

// Connecting: the whole catalog is indexed from nothing.
void BM_FirstBuildAfterConnecting(benchmark::State& state) {
  Workspace workspace;
  for (auto _ : state) {
    auto resources = std::make_unique<ActionResourceState>();
    refresh_or_fail(state, *resources, workspace.input());
    state.PauseTiming();  // dropping the index is not part of the build
    resources.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstBuildAfterConnecting)->Unit(benchmark::kMillisecond);

// A column type changed (a DDL statement, then the catalog reload): the full refresh of
// that frame, which rebuilds only the changed table's chunk of the catalog.
void BM_FullRebuildAfterCatalogChange(benchmark::State& state) {
  Workspace workspace;
  ActionResourceState resources;
  refresh_or_fail(state, resources, workspace.input());
  std::string& type_name = workspace.catalog.schemas[0].tables[1000].columns[3].type_name;
  for (auto _ : state) {
    type_name = type_name == "integer" ? "bigint" : "integer";
    refresh_or_fail(state, resources, workspace.input());
  }
}
BENCHMARK(BM_FullRebuildAfterCatalogChange)->Unit(benchmark::kMillisecond);

void BM_Query(benchmark::State& state, const char* query) {
  Workspace workspace;
  auto resources = std::make_shared<ActionResourceState>();
  refresh_or_fail(state, *resources, workspace.input());
  const DatabaseSearchProvider provider(resources);
  std::size_t found = 0;
  for (auto _ : state) {
    const wexo_ui::SearchPage page = provider.query_page(query, std::nullopt, 20);
    found = page.results.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["results_on_page"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_Query, one_character, "c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, two_characters, "cu")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, three_characters, "cus")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query, column_name, "customer_email")->Unit(benchmark::kMillisecond);

}  // namespace
