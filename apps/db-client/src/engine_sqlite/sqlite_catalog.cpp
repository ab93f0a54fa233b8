// The SQLite catalog loader: the relations of sqlite_master, then per relation the PRAGMAs
// table_xinfo, foreign_key_list and index_list/index_info; then, as a second step, COUNT(*)
// for tables, each stopped by a progress handler once it has run for kRowCountTimeoutMs.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine_sqlite/detail/sqlite_interrupt.h"
#include "engine_sqlite/detail/sqlite_statement.h"
#include "engine_sqlite/sqlite_connection.h"

namespace db_client {
namespace {

using detail::quote_identifier;
using detail::read_integer;
using detail::read_optional_text;
using detail::read_text;
using detail::SqliteStatement;

constexpr std::string_view kRelationsSql =
    "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
    "'sqlite_%' ORDER BY type DESC, name";
constexpr std::string_view kAutoIndexPrefix = "sqlite_autoindex";

struct RelationEntry {
  std::string name;
  bool is_view = false;
};

// Runs `sql` and calls `read_row(statement)` for each row; the first failure ends it.
template <typename ReadRow>
std::expected<void, std::string> for_each_row(sqlite3* db, const std::string& sql,
                                              ReadRow&& read_row) {
  auto statement = SqliteStatement::prepare(db, sql);
  if (!statement) {
    return std::unexpected(std::move(statement.error()));
  }
  for (;;) {
    auto stepped = statement->step();
    if (!stepped) {
      return std::unexpected(std::move(stepped.error()));
    }
    if (!*stepped) {
      return {};
    }
    auto read = read_row(statement->get());
    if (!read) {
      return read;
    }
  }
}

std::expected<std::vector<RelationEntry>, std::string> list_relations(sqlite3* db) {
  std::vector<RelationEntry> relations;
  auto listed = for_each_row(db, std::string(kRelationsSql),
                             [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                               auto name = read_text(row, 0);
                               auto type = read_text(row, 1);
                               if (auto error = detail::first_error(name, type)) {
                                 return std::unexpected(std::move(*error));
                               }
                               relations.push_back({std::move(*name), *type == "view"});
                               return {};
                             });
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  return relations;
}

std::expected<std::vector<CatalogColumn>, std::string> load_columns(sqlite3* db,
                                                                    std::string_view relation) {
  std::vector<CatalogColumn> columns;
  // table_xinfo lists generated columns too (hidden 2: virtual, 3: stored), which SELECT *
  // returns; a virtual table's hidden columns (1) it does not return, so they are left out.
  auto loaded =
      for_each_row(db, "PRAGMA table_xinfo(" + quote_identifier(relation) + ")",
                   [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                     auto name = read_text(row, 1);
                     auto type_name = read_text(row, 2);
                     auto not_null = read_integer(row, 3);
                     auto default_value = read_optional_text(row, 4);
                     auto primary_key = read_integer(row, 5);
                     auto hidden = read_integer(row, 6);
                     if (auto error = detail::first_error(name, type_name, not_null, default_value,
                                                          primary_key, hidden)) {
                       return std::unexpected(std::move(*error));
                     }
                     if (*hidden == 1) {
                       return {};
                     }
                     CatalogColumn column;
                     column.generated = *hidden == 2 || *hidden == 3;
                     column.kind = column_kind(*type_name);
                     column.name = std::move(*name);
                     column.type_name = std::move(*type_name);
                     column.default_value = std::move(*default_value);
                     column.not_null = *not_null != 0;
                     column.primary_key = *primary_key != 0;
                     columns.push_back(std::move(column));
                     return {};
                   });
  if (!loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  return columns;
}

// The primary key columns of `table` in key order; empty when it has none or does not exist.
std::expected<std::vector<std::string>, std::string> primary_key_columns(sqlite3* db,
                                                                         std::string_view table) {
  std::vector<std::pair<std::int64_t, std::string>> positions;
  auto read = for_each_row(db, "PRAGMA table_info(" + quote_identifier(table) + ")",
                           [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                             auto name = read_text(row, 1);
                             auto position = read_integer(row, 5);
                             if (auto error = detail::first_error(name, position)) {
                               return std::unexpected(std::move(*error));
                             }
                             if (*position != 0) {
                               positions.emplace_back(*position, std::move(*name));
                             }
                             return {};
                           });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  std::ranges::sort(positions);
  std::vector<std::string> key;
  for (auto& [position, name] : positions) {
    key.push_back(std::move(name));
  }
  return key;
}

// A foreign key written without parent columns ("REFERENCES artists") refers to the parent's
// primary key; its "to" is NULL, and the column is found at the same position of that key.
std::expected<std::vector<CatalogForeignKey>, std::string> load_foreign_keys(
    sqlite3* db, std::string_view relation) {
  std::vector<CatalogForeignKey> foreign_keys;
  auto loaded = for_each_row(
      db, "PRAGMA foreign_key_list(" + quote_identifier(relation) + ")",
      [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
        auto position = read_integer(row, 1);
        auto ref_table = read_text(row, 2);
        auto column = read_text(row, 3);
        auto ref_column = read_optional_text(row, 4);
        if (auto error = detail::first_error(position, ref_table, column, ref_column)) {
          return std::unexpected(std::move(*error));
        }
        if (!ref_column->has_value()) {
          auto key = primary_key_columns(db, *ref_table);
          if (!key) {
            return std::unexpected(std::move(key.error()));
          }
          if (*position < 0 || static_cast<std::uint64_t>(*position) >= key->size()) {
            return std::unexpected("Foreign key of \"" + std::string(relation) +
                                   "\" names no column of \"" + *ref_table + "\"");
          }
          *ref_column = std::move((*key)[static_cast<std::size_t>(*position)]);
        }
        foreign_keys.push_back(
            {std::move(*column), std::move(*ref_table), std::move(**ref_column)});
        return {};
      });
  if (!loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  return foreign_keys;
}

std::expected<std::vector<CatalogIndex>, std::string> load_indexes(sqlite3* db,
                                                                   std::string_view relation) {
  std::vector<CatalogIndex> indexes;
  auto listed = for_each_row(db, "PRAGMA index_list(" + quote_identifier(relation) + ")",
                             [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                               auto name = read_text(row, 1);
                               auto unique = read_integer(row, 2);
                               if (auto error = detail::first_error(name, unique)) {
                                 return std::unexpected(std::move(*error));
                               }
                               if (!name->starts_with(kAutoIndexPrefix)) {
                                 indexes.push_back({std::move(*name), {}, *unique != 0});
                               }
                               return {};
                             });
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  for (CatalogIndex& index : indexes) {
    // An indexed expression has no column name; it is left out.
    auto read = for_each_row(db, "PRAGMA index_info(" + quote_identifier(index.name) + ")",
                             [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                               auto column = read_optional_text(row, 2);
                               if (!column) {
                                 return std::unexpected(std::move(column.error()));
                               }
                               if (column->has_value()) {
                                 index.columns.push_back(std::move(**column));
                               }
                               return {};
                             });
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  return indexes;
}

struct CountLimits {
  std::chrono::steady_clock::time_point deadline;
  const StopCounting* stop = nullptr;
};

// The progress handler of a count: stops it once its deadline has passed or `stop` says so.
int stop_counting(void* limits) {
  const auto& count = *static_cast<const CountLimits*>(limits);
  return std::chrono::steady_clock::now() > count.deadline || (*count.stop)() ? 1 : 0;
}

// Absent when counting fails or runs out of time (the catalog still loads). SQLite keeps no
// row estimate, so such a table has no count at all. The stop_counting handler must be
// installed with `limits`.
std::optional<std::uint64_t> count_rows(sqlite3* db, std::string_view table, CountLimits& limits) {
  limits.deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(SqliteConnection::kRowCountTimeoutMs);
  std::optional<std::uint64_t> count;
  // A bare "SELECT COUNT(*) FROM t" is one virtual machine instruction that walks the whole
  // b-tree without ever calling the progress handler; with a WHERE clause the rows are
  // stepped through one by one (at about the same speed), so the deadline can stop it.
  auto counted = for_each_row(db, "SELECT COUNT(*) FROM " + quote_identifier(table) + " WHERE 1",
                              [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                                auto value = read_integer(row, 0);
                                if (!value || *value < 0) {
                                  return std::unexpected(std::string("no row count"));
                                }
                                count = static_cast<std::uint64_t>(*value);
                                return {};
                              });
  return counted ? count : std::nullopt;
}

}  // namespace

std::expected<Catalog, std::string> SqliteConnection::load_catalog_structure() {
  auto relations = list_relations(db_);
  if (!relations) {
    return std::unexpected(std::move(relations.error()));
  }
  CatalogSchema schema{.name = "main", .tables = {}};
  for (RelationEntry& entry : *relations) {
    CatalogRelation relation;
    auto columns = load_columns(db_, entry.name);
    if (entry.is_view) {
      // A view whose tables were dropped or changed cannot describe its columns; it is listed
      // without them rather than failing the whole catalog. Views have no keys or indexes.
      relation.columns = std::move(columns).value_or(std::vector<CatalogColumn>{});
    } else {
      if (!columns) {
        return std::unexpected(std::move(columns.error()));
      }
      auto foreign_keys = load_foreign_keys(db_, entry.name);
      if (!foreign_keys) {
        return std::unexpected(std::move(foreign_keys.error()));
      }
      auto indexes = load_indexes(db_, entry.name);
      if (!indexes) {
        return std::unexpected(std::move(indexes.error()));
      }
      relation.columns = std::move(*columns);
      relation.foreign_keys = std::move(*foreign_keys);
      relation.indexes = std::move(*indexes);
    }
    relation.name = std::move(entry.name);
    relation.is_view = entry.is_view;
    schema.tables.push_back(std::move(relation));
  }
  Catalog catalog;
  catalog.schemas.push_back(std::move(schema));
  return catalog;
}

void SqliteConnection::load_row_counts(Catalog& catalog, const StopCounting& stop) {
  CountLimits limits{{}, &stop};
  sqlite3_progress_handler(db_, detail::kProgressInterval, stop_counting, &limits);
  bool stopped = false;
  for (CatalogSchema& schema : catalog.schemas) {
    for (CatalogRelation& relation : schema.tables) {
      relation.row_count.reset();
      relation.row_count_estimated = false;
      stopped = stopped || stop();
      if (!relation.is_view && !stopped) {
        relation.row_count = count_rows(db_, relation.name, limits);
      }
    }
  }
  // Back to the handler that lets a cancel stop the user's statements.
  sqlite3_progress_handler(db_, detail::kProgressInterval, detail::stop_cancelled_run,
                           interrupt_.get());
}

std::expected<Catalog, std::string> SqliteConnection::load_catalog() {
  auto catalog = load_catalog_structure();
  if (catalog) {
    load_row_counts(*catalog, [] { return false; });
  }
  return catalog;
}

}  // namespace db_client
