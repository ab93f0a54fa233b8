// Figures for the model's UI-thread work: sorting a full result by one column and checking a
// statement before it runs, plus the per-row cost of the result budget on the worker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "model/cell_value.h"
#include "model/query_result.h"
#include "model/statement_analysis.h"

namespace {

using db_client::CellValue;

// A deterministic mix of names, some with non-ASCII letters so the full case mapping runs.
std::vector<CellValue> text_column(std::size_t count, bool non_ascii) {
  std::vector<CellValue> cells;
  cells.reserve(count);
  std::uint32_t state = 12345;
  for (std::size_t index = 0; index < count; ++index) {
    // The state is unsigned, so the multiply and add wrap modulo 2^32 instead of overflowing, and
    // the fixed seed gives the same column on every run.
    state = state * 1103515245U + 12345U;
    std::string text = non_ascii ? "\xC3\x89tude " : "Track ";
    // Every cell shares its prefix, so only the number after it, taken modulo 100000, tells cells
    // apart, and equal numbers give equal texts.
    text += std::to_string(state % 100000);
    cells.emplace_back(std::move(text));
  }
  return cells;
}

void sort_column(benchmark::State& state, bool non_ascii) {
  // The column has db_client::kMaxResultRows cells, and each pass sorts the same fixed column
  // again.
  const std::vector<CellValue> cells = text_column(db_client::kMaxResultRows, non_ascii);
  std::vector<std::size_t> order(cells.size());
  for (auto _ : state) {
    // Reset to 0, 1, 2, ... on each pass, or every pass after the first would sort an order that
    // is already sorted.
    std::iota(order.begin(), order.end(), 0);
    // A stable sort of row indexes keeps equal texts in row order, and a cell sorts first when
    // compare_cells returns below zero.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
      return db_client::compare_cells(&cells[left], &cells[right]) < 0;
    });
    benchmark::DoNotOptimize(order.data());
  }
}

void BM_SortThousandAsciiTexts(benchmark::State& state) {
  sort_column(state, false);
}
void BM_SortThousandNonAsciiTexts(benchmark::State& state) {
  sort_column(state, true);
}

void BM_RequiresConfirmation(benchmark::State& state) {
  std::string sql = "SELECT id, name FROM tracks WHERE ";
  // Repeats a clause until the text reaches range(0) bytes, 1 KiB or 1 MiB as registered. The
  // clause holds a doubled quote inside a string, a block comment and a line comment, so the input
  // has all three forms.
  while (sql.size() < static_cast<std::size_t>(state.range(0))) {
    sql += "name <> 'it''s' /* note */ AND id > 1 -- line\n AND ";
  }
  sql += "1 = 1";
  for (auto _ : state) {
    benchmark::DoNotOptimize(db_client::requires_confirmation(sql));
  }
  // Reported as throughput: iterations times the statement's length in bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sql.size()));
}

void BM_CollectThousandRowsOfTenCells(benchmark::State& state) {
  for (auto _ : state) {
    db_client::QueryResult result;
    std::size_t next_row = 0;
    // The first callable hands out indexes 0 to 1499, then nullopt to end the input. The second
    // turns each index into ten integer cells, row times column. The result is made inside the
    // loop so no rows carry over between passes.
    const auto read = db_client::collect_rows(
        result,
        [&]() -> std::expected<std::optional<std::size_t>, std::string> {
          if (next_row == 1500) {
            return std::nullopt;
          }
          return next_row++;
        },
        [](std::size_t& row_index) -> std::expected<db_client::ResultRow, std::string> {
          db_client::ResultRow row;
          row.reserve(10);
          for (std::int64_t column = 0; column < 10; ++column) {
            row.emplace_back(static_cast<std::int64_t>(row_index) * column);
          }
          return row;
        });
    benchmark::DoNotOptimize(read.has_value());
    benchmark::DoNotOptimize(result.rows.data());
  }
}

}  // namespace

BENCHMARK(BM_SortThousandAsciiTexts);
BENCHMARK(BM_SortThousandNonAsciiTexts);
BENCHMARK(BM_RequiresConfirmation)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_CollectThousandRowsOfTenCells);
