// Figures for SQL completion on a large catalog (2,000 tables of 20 columns each, one
// schema): the list computed for a typed word of 1, 2 and 4 characters in a SELECT list
// with the statement naming one table (every catalog name is a candidate), after FROM, and
// after "alias.". Target: at most 2 ms each, since the list is recomputed on every
// keystroke while it is open. Run: build/bench/completion_bench
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "completion/sql_completion.h"

namespace {

using namespace db_client;

constexpr std::array<const char*, 24> kWords = {
    "customer", "order",   "invoice", "payment", "product", "stock",   "supplier", "shipment",
    "address",  "account", "ledger",  "region",  "store",   "price",   "discount", "review",
    "session",  "event",   "audit",   "user",    "role",    "contract", "track",   "album"};
constexpr std::array<const char*, 8> kSuffixes = {"id", "name", "code", "status",
                                                  "created_at", "amount", "note", "email"};

const Catalog& large_catalog() {
  static const Catalog catalog = [] {
    Catalog made;
    made.schemas.push_back(CatalogSchema{"public", {}});
    for (std::size_t table = 0; table < 2000; ++table) {
      CatalogRelation relation;
      relation.name = std::string(kWords[table % kWords.size()]) + "_" +
                      kWords[(table / kWords.size()) % kWords.size()] + "_" +
                      std::to_string(table);
      relation.is_view = table % 10 == 9;
      for (std::size_t column = 0; column < 20; ++column) {
        CatalogColumn added;
        added.name = std::string(kWords[(table + column) % kWords.size()]) + "_" +
                     kSuffixes[column % kSuffixes.size()];
        if (column >= kSuffixes.size()) {
          added.name += "_" + std::to_string(column);
        }
        added.type_name = "integer";
        relation.columns.push_back(std::move(added));
      }
      made.schemas[0].tables.push_back(std::move(relation));
    }
    return made;
  }();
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
    CompletionList list = complete_sql(large_catalog(), Engine::Postgres, sql, caret);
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
