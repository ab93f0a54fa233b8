// Catalog loading costs a fixed number of statements whatever the number of relations: one
// per kind of information over information_schema for the whole current database. The first
// step reads what the server has without opening the tables (names, columns, indexes: the
// table definitions); the second reads what needs every table opened, which on MariaDB with
// 10,000 tables takes seconds: the foreign keys (kept by the storage engine), the table
// statistics, then the exact row counts in batches. Until the second step has run, a
// structure lists the foreign keys the connection read last. The complete catalog is the one
// that reading each relation with its own statements would give: relations by name, columns
// by ordinal position, indexes by name and key position, foreign key columns in the server's
// order for that table.
//
// Rows of the per-kind statements are spread over the relations by exact table name, keeping
// their arrival order within each relation. The ORDER BY clauses sort by table name first
// only so that each relation's rows keep the order its own statement would give; the foreign
// key statement has no ORDER BY because the server produces a table's rows in the same order
// whether it lists one table or all of them. Names that differ only in case sort as equal
// under the server's collation; their bytes break the tie, so the order of relations does
// not change from one load to the next.
#include "engine_mysql/detail/catalog_loader.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine_mysql/detail/client.h"

namespace db_client::mysql_detail {
namespace {

constexpr std::string_view kDatabaseSql = "SELECT DATABASE()";
constexpr std::string_view kRelationsSql =
    "SELECT table_name, table_type FROM information_schema.tables "
    "WHERE table_schema = DATABASE() ORDER BY table_name, CAST(table_name AS BINARY)";
// extra names a generated column "VIRTUAL GENERATED" or "STORED GENERATED" (and a default
// expression "DEFAULT_GENERATED" on MySQL, which is no generated column).
constexpr std::string_view kColumnsSql =
    "SELECT table_name, column_name, column_type, is_nullable, column_key, column_default, "
    "extra FROM information_schema.columns WHERE table_schema = DATABASE() "
    "ORDER BY table_name, ordinal_position";
// Opens every table of the database (the storage engine keeps the foreign keys).
constexpr std::string_view kForeignKeysSql =
    "SELECT table_name, column_name, referenced_table_name, referenced_column_name "
    "FROM information_schema.key_column_usage "
    "WHERE table_schema = DATABASE() AND referenced_table_name IS NOT NULL";
// InnoDB's table_rows is an estimate (exact for MyISAM and Aria); data_length in bytes.
constexpr std::string_view kStatisticsSql =
    "SELECT table_name, table_rows, data_length FROM information_schema.tables "
    "WHERE table_schema = DATABASE() AND table_type <> 'VIEW'";
constexpr std::string_view kIndexesSql =
    "SELECT table_name, index_name, non_unique, column_name FROM information_schema.statistics "
    "WHERE table_schema = DATABASE() ORDER BY table_name, index_name, seq_in_index";

std::string text_or_empty(const std::optional<std::string>& cell) {
  return cell.value_or("");
}

class RelationIndex {
 public:
  explicit RelationIndex(std::vector<CatalogRelation>& relations) : relations_(relations) {
    for (std::size_t position = 0; position < relations.size(); ++position) {
      by_name_.emplace(relations[position].name, position);
    }
  }
  // The relation named exactly `name`; nullptr for a relation created after the listing.
  CatalogRelation* find(const std::optional<std::string>& name) {
    if (!name) {
      return nullptr;
    }
    auto found = by_name_.find(*name);
    return found == by_name_.end() ? nullptr : &relations_[found->second];
  }

 private:
  std::vector<CatalogRelation>& relations_;
  std::unordered_map<std::string, std::size_t> by_name_;
};

std::optional<std::uint64_t> parse_count(const char* text, unsigned long length) {
  if (text == nullptr) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [stop, error] = std::from_chars(text, text + length, value);
  if (error != std::errc{} || stop != text + length) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> first_count(MYSQL_RES* result) {
  MYSQL_ROW row = mysql_fetch_row(result);
  if (row == nullptr || mysql_num_fields(result) == 0) {
    return std::nullopt;
  }
  return parse_count(row[0], mysql_fetch_lengths(result)[0]);
}

// Sends the count statements of tables[first, last) in one query and stores the counts it
// answers. The server stops a batch at its first failing statement, so the answer is the
// position after that statement (its table keeps no count), or `last` when all ran.
std::size_t run_count_batch(MYSQL* connection, std::vector<CatalogRelation*>& tables,
                            std::size_t first, std::size_t last, ServerFlavor flavor) {
  std::string batch;
  for (std::size_t position = first; position < last; ++position) {
    if (position != first) {
      batch += ';';
    }
    batch += row_count_statement(tables[position]->name, flavor);
  }
  int status = mysql_real_query(connection, batch.data(), batch.size());
  for (std::size_t position = first;; ++position) {
    if (status != 0) {
      return position + 1;
    }
    ResultHandle result(mysql_store_result(connection));
    if (result) {
      tables[position]->row_count = first_count(result.get());
    }
    status = mysql_next_result(connection);
    if (status == -1) {
      return position + 1;
    }
  }
}

void count_exactly(MYSQL* connection, std::vector<CatalogRelation*>& tables,
                   const StopCounting& stop) {
  if (tables.empty()) {
    return;
  }
  ServerFlavor flavor =
      mariadb_connection(connection) ? ServerFlavor::Mariadb : ServerFlavor::Mysql;
  // Multi-statement support is on only for the batches: a statement of the user must never
  // run as several.
  bool batched = mysql_set_server_option(connection, MYSQL_OPTION_MULTI_STATEMENTS_ON) == 0;
  std::size_t batch_size = batched ? kRowCountBatch : 1;
  std::size_t next = 0;
  while (next < tables.size() && !stop()) {
    std::size_t last = std::min(tables.size(), next + batch_size);
    next = run_count_batch(connection, tables, next, last, flavor);
  }
  if (batched) {
    mysql_set_server_option(connection, MYSQL_OPTION_MULTI_STATEMENTS_OFF);
  }
}

// Replaces every relation's foreign keys by the server's and remembers them in `known`; on a
// failure the relations keep the ones they have.
void load_foreign_keys(MYSQL* connection, Catalog& catalog, KnownForeignKeys& known) {
  auto foreign_key_rows = query_rows(connection, kForeignKeysSql);
  if (!foreign_key_rows) {
    return;
  }
  ForeignKeysByTable loaded;
  for (TextRow& row : *foreign_key_rows) {
    loaded[text_or_empty(row[0])].push_back(
        CatalogForeignKey{text_or_empty(row[1]), text_or_empty(row[2]), text_or_empty(row[3])});
  }
  for (CatalogSchema& schema : catalog.schemas) {
    for (CatalogRelation& relation : schema.tables) {
      auto found = loaded.find(relation.name);
      relation.foreign_keys =
          found == loaded.end() ? std::vector<CatalogForeignKey>{} : found->second;
    }
  }
  known.set(std::move(loaded));
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  std::string quoted = "`";
  for (char character : name) {
    if (character == '`') {
      quoted += '`';
    }
    quoted += character;
  }
  quoted += '`';
  return quoted;
}

std::string row_count_statement(std::string_view table_name, ServerFlavor flavor) {
  std::string table = quote_identifier(table_name);
  if (flavor == ServerFlavor::Mysql) {
    return "SELECT /*+ MAX_EXECUTION_TIME(" + std::to_string(kRowCountTimeoutMs) +
           ") */ COUNT(*) FROM " + table;
  }
  // MariaDB's max_statement_time is in seconds.
  char seconds[32];
  auto written = std::to_chars(std::begin(seconds), std::end(seconds),
                               static_cast<double>(kRowCountTimeoutMs) / 1000.0);
  return "SET STATEMENT max_statement_time=" + std::string(seconds, written.ptr) +
         " FOR SELECT COUNT(*) FROM " + table;
}

ForeignKeysByTable KnownForeignKeys::get() const {
  const std::lock_guard lock(mutex_);
  return by_table_;
}

void KnownForeignKeys::set(ForeignKeysByTable foreign_keys) {
  const std::lock_guard lock(mutex_);
  by_table_ = std::move(foreign_keys);
}

std::expected<Catalog, std::string> load_catalog_structure(
    MYSQL* connection, const KnownForeignKeys& known_foreign_keys) {
  auto database = query_rows(connection, kDatabaseSql);
  if (!database) {
    return std::unexpected(std::move(database.error()));
  }
  std::string schema_name = "mysql";
  if (!database->empty() && !database->front().empty() && database->front().front()) {
    schema_name = *database->front().front();
  }

  auto relation_rows = query_rows(connection, kRelationsSql);
  if (!relation_rows) {
    return std::unexpected(std::move(relation_rows.error()));
  }
  std::vector<CatalogRelation> relations;
  relations.reserve(relation_rows->size());
  for (TextRow& row : *relation_rows) {
    CatalogRelation& relation = relations.emplace_back();
    relation.name = text_or_empty(row[0]);
    relation.is_view = row[1] == "VIEW";
  }
  RelationIndex index(relations);

  auto column_rows = query_rows(connection, kColumnsSql);
  if (!column_rows) {
    return std::unexpected(std::move(column_rows.error()));
  }
  for (TextRow& row : *column_rows) {
    if (CatalogRelation* relation = index.find(row[0])) {
      CatalogColumn column;
      column.name = text_or_empty(row[1]);
      column.type_name = text_or_empty(row[2]);
      column.not_null = row[3] == "NO";
      column.primary_key = row[4] == "PRI";
      column.default_value = std::move(row[5]);
      const std::string extra = text_or_empty(row[6]);
      column.generated = extra.find("VIRTUAL GENERATED") != std::string::npos ||
                         extra.find("STORED GENERATED") != std::string::npos;
      column.kind = column_kind(column.type_name);
      relation->columns.push_back(std::move(column));
    }
  }

  const ForeignKeysByTable known = known_foreign_keys.get();
  for (CatalogRelation& relation : relations) {
    if (auto found = known.find(relation.name); found != known.end()) {
      relation.foreign_keys = found->second;
    }
  }

  auto index_rows = query_rows(connection, kIndexesSql);
  if (!index_rows) {
    return std::unexpected(std::move(index_rows.error()));
  }
  for (TextRow& row : *index_rows) {
    // A key part that is an expression has no column name and is left out.
    if (!row[3]) {
      continue;
    }
    if (CatalogRelation* relation = index.find(row[0])) {
      add_index_column(relation->indexes, text_or_empty(row[1]), text_or_empty(row[3]),
                       row[2] == "0");
    }
  }

  Catalog catalog;
  catalog.schemas.push_back(CatalogSchema{std::move(schema_name), std::move(relations)});
  return catalog;
}

void load_row_counts(MYSQL* connection, Catalog& catalog, const StopCounting& stop,
                     KnownForeignKeys& known_foreign_keys) {
  // The statements below read the current database, and the structure may come from another
  // connection, whose current database a USE may have changed since this one opened.
  const bool lists_relations = !catalog.schemas.empty() && !catalog.schemas[0].tables.empty();
  if (lists_relations && mysql_select_db(connection, catalog.schemas[0].name.c_str()) != 0) {
    return;
  }
  load_foreign_keys(connection, catalog, known_foreign_keys);
  std::unordered_map<std::string_view, CatalogRelation*> tables;
  for (CatalogSchema& schema : catalog.schemas) {
    for (CatalogRelation& relation : schema.tables) {
      relation.row_count.reset();
      relation.row_count_estimated = false;
      if (!relation.is_view) {
        tables.emplace(relation.name, &relation);
      }
    }
  }
  // Without statistics every table is counted.
  std::unordered_map<CatalogRelation*, std::uint64_t> estimates;
  std::unordered_set<CatalogRelation*> too_big;
  if (auto statistics = query_rows(connection, kStatisticsSql)) {
    for (TextRow& row : *statistics) {
      const auto found = tables.find(text_or_empty(row[0]));
      if (found == tables.end() || !row[1]) {
        continue;
      }
      if (auto rows = parse_count(row[1]->data(), row[1]->size())) {
        estimates.emplace(found->second, *rows);
        const auto bytes = row[2] ? parse_count(row[2]->data(), row[2]->size()) : std::nullopt;
        if (bytes && *bytes > kExactCountBytes) {
          too_big.insert(found->second);
        }
      }
    }
  }
  std::vector<CatalogRelation*> exact;
  for (CatalogSchema& schema : catalog.schemas) {
    for (CatalogRelation& relation : schema.tables) {
      if (!relation.is_view && !too_big.contains(&relation)) {
        exact.push_back(&relation);
      }
    }
  }
  count_exactly(connection, exact, stop);
  for (auto& [relation, rows] : estimates) {
    if (!relation->row_count) {
      relation->row_count = rows;
      relation->row_count_estimated = true;
    }
  }
}

std::expected<Catalog, std::string> load_catalog(MYSQL* connection,
                                                 KnownForeignKeys& known_foreign_keys) {
  auto catalog = load_catalog_structure(connection, known_foreign_keys);
  if (catalog) {
    load_row_counts(connection, *catalog, [] { return false; }, known_foreign_keys);
  }
  return catalog;
}

}  // namespace db_client::mysql_detail
