// Catalogs and helpers shared by the schema tree and structure view tests.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/catalog.h"
#include "schema_tree/schema_tree_state.h"

namespace wexo_ui {
// These overloads sit in wexo_ui so that GoogleTest finds them by argument-dependent lookup and
// prints a Rect as its two corners, not as raw bytes, in a failed expectation.
inline void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x0 << ", " << rect.y0 << ", " << rect.x1 << ", " << rect.y1 << ")";
}
// Each channel goes through int{} so it prints as a number even when its type is a character type.
inline void PrintTo(const Color& color, std::ostream* out) {
  *out << "rgba(" << int{color.r} << ", " << int{color.g} << ", " << int{color.b} << ", "
       << int{color.a} << ")";
}
}  // namespace wexo_ui

namespace db_client::testing {

inline CatalogColumn column(std::string name, std::string type, bool not_null = false,
                            bool primary_key = false,
                            std::optional<std::string> default_value = std::nullopt) {
  CatalogColumn built;
  built.name = std::move(name);
  // The kind is worked out from the type text before the text is moved into type_name; swapping
  // these two lines would classify an emptied string.
  built.kind = column_kind(type);
  built.type_name = std::move(type);
  built.not_null = not_null;
  built.primary_key = primary_key;
  built.default_value = std::move(default_value);
  return built;
}

// A table has no default row count: nullopt stands for a count not known yet, as in a catalog
// whose counts are still loading.
inline CatalogRelation table(std::string name, std::vector<CatalogColumn> columns,
                             std::optional<std::uint64_t> row_count) {
  CatalogRelation built;
  built.name = std::move(name);
  built.columns = std::move(columns);
  built.row_count = row_count;
  return built;
}

inline CatalogRelation view(std::string name, std::vector<CatalogColumn> columns) {
  // A view is a table with no row count and is_view set.
  CatalogRelation built = table(std::move(name), std::move(columns), std::nullopt);
  built.is_view = true;
  return built;
}

// SQLite's "main" (a view listed before the tables) and a second schema.
inline Catalog music_catalog() {
  Catalog catalog;
  // In "main" the view comes first, then tracks (42 rows, id primary key, title not null) and
  // albums (7 rows); "archive" holds one table "old" with one row and a column of empty type.
  catalog.schemas.push_back(
      {"main",
       {view("v_recent", {column("id", "INTEGER")}),
        table("tracks",
              {column("id", "INTEGER", true, true), column("title", "TEXT", true),
               column("length", "REAL")},
              42),
        table("albums", {column("id", "INTEGER", true, true)}, 7)}});
  catalog.schemas.push_back({"archive", {table("old", {column("a", "")}, 1)}});
  return catalog;
}

// `tables` tables of `columns` columns each in one schema "main".
inline Catalog wide_catalog(std::size_t tables, std::size_t columns) {
  Catalog catalog;
  catalog.schemas.push_back({"main", {}});
  catalog.schemas[0].tables.reserve(tables);
  for (std::size_t index = 0; index < tables; ++index) {
    std::vector<CatalogColumn> listed;
    for (std::size_t column_index = 0; column_index < columns; ++column_index) {
      listed.push_back(column("col_" + std::to_string(column_index),
                              column_index % 2 == 0 ? "INTEGER" : "TEXT"));
    }
    catalog.schemas[0].tables.push_back(
        table("table_" + std::to_string(index), std::move(listed), index));
  }
  return catalog;
}

// A row as "schema", "schema.table" or "schema.table.column", read from the catalog.
inline std::string describe(const Catalog& catalog, const TreeRow& row) {
  // No bounds are checked: the row's schema, table and column indexes must be valid for this
  // catalog, and a Schema row never reads its table or column index.
  const CatalogSchema& schema = catalog.schemas[row.schema];
  if (row.kind == TreeRowKind::Schema) {
    return schema.name;
  }
  const CatalogRelation& relation = schema.tables[row.table];
  if (row.kind == TreeRowKind::Table) {
    return schema.name + "." + relation.name;
  }
  return schema.name + "." + relation.name + "." + relation.columns[row.column].name;
}

// Every row of the tree, described.
inline std::vector<std::string> all_rows(SchemaTreeState& tree, const Catalog& catalog) {
  std::vector<std::string> rows;
  const std::size_t count = tree.row_count(catalog);
  for (std::size_t index = 0; index < count; ++index) {
    // value() throws std::bad_optional_access if row_at yields nothing for an index below
    // row_count, which fails the test rather than skipping the row.
    rows.push_back(describe(catalog, tree.row_at(catalog, index).value()));
  }
  return rows;
}

}  // namespace db_client::testing
