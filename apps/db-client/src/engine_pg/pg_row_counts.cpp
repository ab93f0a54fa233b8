// The row-count step of the catalog. One statement reads the server's statistics for every
// table; tables that the statistics call small (or do not know) are then counted exactly in
// pipelined batches of COUNT(*), each under a short statement timeout. A table too big to
// count, or whose count fails or times out, gets pg_class.reltuples as an estimate where
// the server has one (it is -1 before the first VACUUM or ANALYZE), else no count.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine_pg/detail/pg_handles.h"
#include "engine_pg/pg_connection.h"
#include "engine_pg/pg_type.h"

namespace db_client {
namespace {

using pg_detail::ResultHandle;

// reltuples and relpages of every table the catalog lists (information_schema.tables lists
// ordinary, partitioned and foreign tables).
constexpr const char* kStatisticsQuery =
    "SELECT n.nspname, c.relname, "
    "CASE WHEN c.reltuples < 0 THEN NULL ELSE c.reltuples::pg_catalog.int8 END, c.relpages "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p', 'f') "
    "AND n.nspname NOT IN ('pg_catalog', 'information_schema')";

// Tables above this many 8 KiB pages (64 MiB) are not counted when the server has an
// estimate: a COUNT(*) of them would take most of the timeout and hold the worker.
constexpr std::uint64_t kExactCountPages = 8192;

// Counts per pipelined batch: small enough that neither side's socket buffer fills while the
// other is still writing.
constexpr std::size_t kCountBatch = 200;

struct CountTarget {
  const std::string* schema = nullptr;
  CatalogRelation* relation = nullptr;
  std::optional<std::uint64_t> estimate;  // reltuples, where known
  std::uint64_t pages = 0;
};

std::string relation_key(std::string_view schema, std::string_view name) {
  std::string key(schema);
  key += '\0';  // cannot occur in a PostgreSQL identifier
  key += name;
  return key;
}

std::optional<std::uint64_t> parse_count(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const char* digits = PQgetvalue(result, row, column);
  const auto parsed = std::from_chars(digits, digits + PQgetlength(result, row, column), value);
  if (parsed.ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

std::string quoted_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char character : name) {
    quoted += character;
    if (character == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

// Sets the statement timeout of one count for the rest of the transaction the count runs in.
std::string count_timeout_sql() {
  return "SELECT pg_catalog.set_config('statement_timeout', '" +
         std::to_string(PgConnection::kCountTimeoutMs) + "', true)";
}

class RowCounter {
 public:
  explicit RowCounter(PGconn* connection) : connection_(connection) {}

  void count(Catalog& catalog, const StopCounting& stop) {
    // Targets in catalog order, so the counts go out table after table as the server lists
    // them; the map only finds a target by name for the statistics.
    std::vector<CountTarget> targets;
    std::unordered_map<std::string, std::size_t> by_name;
    for (CatalogSchema& schema : catalog.schemas) {
      for (CatalogRelation& relation : schema.tables) {
        relation.row_count.reset();
        relation.row_count_estimated = false;
        if (!relation.is_view) {
          by_name.emplace(relation_key(schema.name, relation.name), targets.size());
          targets.push_back(CountTarget{&schema.name, &relation, std::nullopt, 0});
        }
      }
    }
    read_statistics(targets, by_name);
    std::vector<CountTarget*> exact;
    for (CountTarget& target : targets) {
      if (!target.estimate || target.pages <= kExactCountPages) {
        exact.push_back(&target);
      }
    }
    const bool in_transaction_block = PQtransactionStatus(connection_) == PQTRANS_INTRANS;
    bool connection_ok = true;
    for (std::size_t start = 0; start < exact.size() && connection_ok && !stop();
         start += kCountBatch) {
      const std::size_t end = std::min(exact.size(), start + kCountBatch);
      connection_ok = count_batch(std::span(exact).subspan(start, end - start),
                                  in_transaction_block);
    }
    for (CountTarget& target : targets) {
      if (!target.relation->row_count && target.estimate) {
        target.relation->row_count = target.estimate;
        target.relation->row_count_estimated = true;
      }
    }
  }

 private:
  // A failure leaves every estimate unknown: each table is then counted.
  void read_statistics(std::vector<CountTarget>& targets,
                       const std::unordered_map<std::string, std::size_t>& by_name) {
    ResultHandle result(PQexec(connection_, kStatisticsQuery));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      return;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      const auto found = by_name.find(
          relation_key(PQgetvalue(result.get(), row, 0), PQgetvalue(result.get(), row, 1)));
      if (found != by_name.end()) {
        CountTarget& target = targets[found->second];
        target.estimate = parse_count(result.get(), row, 2);
        target.pages = parse_count(result.get(), row, 3).value_or(0);
      }
    }
  }

  bool send(const char* sql) {
    return PQsendQueryParams(connection_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
  }

  // One pipeline: each COUNT(*) with its own timeout, followed by a sync point. The timeout is
  // set with set_config(..., true), which lasts until the end of the transaction it runs in:
  // outside a transaction block that is the implicit transaction the sync point ends, so a
  // failing count ends only itself and the others still run. Inside the user's transaction
  // block a sync point ends nothing, and a failing count (a timeout, a missing privilege)
  // would abort the user's transaction: there the timeout and the count run under a
  // savepoint that is rolled back and released after it, behind a second sync point; the
  // rollback also undoes the timeout, back to whatever the user had set, SET LOCAL included.
  // False when the connection broke.
  bool count_batch(std::span<CountTarget* const> tables, bool in_transaction_block) {
    if (!PQenterPipelineMode(connection_)) {
      return false;
    }
    const std::string timeout_sql = count_timeout_sql();
    for (const CountTarget* table : tables) {
      const std::string sql = "SELECT COUNT(*) FROM " + quoted_identifier(*table->schema) + "." +
                              quoted_identifier(table->relation->name);
      bool sent = !in_transaction_block || send("SAVEPOINT dbc_row_count");
      sent = sent && send(timeout_sql.c_str()) && send(sql.c_str()) && PQpipelineSync(connection_);
      if (in_transaction_block) {
        sent = sent && send("ROLLBACK TO SAVEPOINT dbc_row_count") &&
               send("RELEASE SAVEPOINT dbc_row_count") && PQpipelineSync(connection_);
      }
      if (!sent) {
        abandon_pipeline();
        return false;
      }
    }
    const int syncs_per_table = in_transaction_block ? 2 : 1;
    for (CountTarget* table : tables) {
      // Results of each query, a null marking its end, then the sync point's own result.
      for (int syncs = 0; syncs < syncs_per_table;) {
        ResultHandle result(PQgetResult(connection_));
        if (!result) {
          if (PQstatus(connection_) == CONNECTION_BAD) {
            return false;
          }
          continue;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC) {
          ++syncs;
          continue;
        }
        // The count is the only bigint result before the first sync point (the timeout's
        // set_config answers with text).
        if (syncs == 0 && status == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
            PQftype(result.get(), 0) == pg_oid::kInt8) {
          table->relation->row_count = parse_count(result.get(), 0, 0);
        }
      }
    }
    return PQexitPipelineMode(connection_) != 0;
  }

  // After a failed send, which means a broken connection: drop what was queued.
  void abandon_pipeline() {
    while (ResultHandle result{PQgetResult(connection_)}) {
    }
    (void)PQexitPipelineMode(connection_);
  }

  PGconn* connection_;
};

}  // namespace

void PgConnection::load_row_counts(Catalog& catalog, const StopCounting& stop) {
  RowCounter(connection_.get()).count(catalog, stop);
}

}  // namespace db_client
