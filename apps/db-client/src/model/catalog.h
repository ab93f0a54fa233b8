// The engine-independent description of a live connection: schemas, their tables and views,
// and for each relation its columns, foreign keys, indexes and row count. A plain value,
// built by an engine's loader in load order and replaced whole, never re-sorted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_value.h"

namespace db_client {

struct CatalogColumn {
  std::string name;
  std::string type_name;                     // declared type exactly as the engine reports it
  std::optional<std::string> default_value;  // default expression text; absent when none
  bool not_null = false;
  bool primary_key = false;
  ColumnKind kind = ColumnKind::Other;  // column_kind(type_name)
  // Its values are computed by the database (a generated column, or PostgreSQL's identity
  // GENERATED ALWAYS): never written by an edit.
  bool generated = false;

  friend bool operator==(const CatalogColumn&, const CatalogColumn&) = default;
};

// One referencing column of a foreign key; a composite key is several entries.
struct CatalogForeignKey {
  std::string column;      // referencing column of this relation
  std::string ref_table;   // referenced table, name only
  std::string ref_column;  // referenced column

  friend bool operator==(const CatalogForeignKey&, const CatalogForeignKey&) = default;
};

struct CatalogIndex {
  std::string name;
  std::vector<std::string> columns;  // key order; expressions are left out
  bool unique = false;

  friend bool operator==(const CatalogIndex&, const CatalogIndex&) = default;
};

// A table or a view.
struct CatalogRelation {
  std::string name;  // unquoted
  std::vector<CatalogColumn> columns;
  std::vector<CatalogForeignKey> foreign_keys;
  std::vector<CatalogIndex> indexes;
  // Absent for views and when the rows could be neither counted nor estimated.
  std::optional<std::uint64_t> row_count;
  bool row_count_estimated = false;  // row_count is the server's estimate, not a COUNT(*)
  bool is_view = false;

  friend bool operator==(const CatalogRelation&, const CatalogRelation&) = default;
};

struct CatalogSchema {
  std::string name;
  std::vector<CatalogRelation> tables;  // tables and views, in load order

  friend bool operator==(const CatalogSchema&, const CatalogSchema&) = default;
};

// No schemas: no live connection, or a load that failed after connecting.
struct Catalog {
  std::vector<CatalogSchema> schemas;  // names unique

  friend bool operator==(const Catalog&, const Catalog&) = default;
};

// A relation found in a catalog, with its schema. Valid while the catalog is unchanged.
struct RelationRef {
  const CatalogSchema* schema = nullptr;
  const CatalogRelation* relation = nullptr;
};

// Lookups: exact, case-sensitive names; the first match in catalog order.
const CatalogSchema* find_schema(const Catalog& catalog, std::string_view schema_name);
const CatalogRelation* find_relation(const Catalog& catalog, std::string_view schema_name,
                                     std::string_view relation_name);
// Scans schemas in order and their relations in order.
std::optional<RelationRef> find_relation_by_name(const Catalog& catalog,
                                                 std::string_view relation_name);
// The first relation of the first schema that is a table, not a view; nullopt when the first
// schema has none or there is no schema.
std::optional<RelationRef> first_table(const Catalog& catalog);

// Building, for the loaders. Appends `relation` to the schema named `schema_name`, creating
// that schema at the end when there is none yet.
void append_relation(Catalog& catalog, std::string_view schema_name, CatalogRelation relation);
// Adds `column` to the index named `index_name`, creating the index at the end of `indexes`
// with `unique` when there is none yet (later rows never change uniqueness).
void add_index_column(std::vector<CatalogIndex>& indexes, std::string_view index_name,
                      std::string column, bool unique);


// Asked by the row-count loaders between counts (and, on SQLite, during one): true when
// counting is to stop at once, because something more urgent waits. Tables not counted by then
// get the server's estimate where it has one, else no count.
using StopCounting = std::function<bool()>;

// Copies each relation's row count (and its estimate flag) from `previous` to the relation of
// the same schema and name in `catalog`: a reloaded structure keeps showing the counts it had
// until its own arrive.
void keep_row_counts(Catalog& catalog, const Catalog& previous);

}  // namespace db_client
