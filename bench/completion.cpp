// Figures for SQL completion on a large catalog (2,000 tables of 20 columns each, one
// schema): the list computed for a typed word of 1, 2 and 4 characters in a SELECT list
// with the statement naming one table (every catalog name is a candidate), after FROM, and
// after "alias.". Target: at most 2 ms each, since the list is recomputed on every
// keystroke while it is open. Run: build/bench/completion_bench
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "completion/sql_completion.h"
#include "large_catalog.h"

namespace {

using namespace db_client;

const Catalog& catalog_2000_by_20() {
  static const Catalog catalog = bench::large_catalog(2000, 20);
  return catalog;
}

// The prefix lengths measured: 1, 2 and 4 characters of "cust".
constexpr std::string_view kTyped = "cust";

void run(benchmark::State& state, const std::string& before, const std::string& after) {
  const std::string typed(kTyped.substr(0, static_cast<std::size_t>(state.range(0))));
  const std::string sql = before + typed + after;
  const std::size_t caret = before.size() + typed.size();
  std::size_t offered = 0;
  for (auto _ : state) {
    CompletionList list = complete_sql(catalog_2000_by_20(), Engine::Postgres, sql, caret);
    offered = list.items.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["items"] = static_cast<double>(offered);
}

void BM_SelectList(benchmark::State& state) {
  run(state, "SELECT ", " FROM order_customer_1 o WHERE o.order_id > 10");
}
void BM_AfterFrom(benchmark::State& state) {
  run(state, "SELECT * FROM ", "");
}
void BM_AfterAlias(benchmark::State& state) {
  run(state, "SELECT o.", " FROM order_customer_1 o");
}

BENCHMARK(BM_SelectList)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfterFrom)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfterAlias)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
