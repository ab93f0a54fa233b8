/*
 * Looks up relations in a Catalog and helps the loaders build one. The lookups scan vectors in
 * load order and return pointers into them. append_relation and add_index_column push onto those
 * vectors, and a push may move their elements, so pointers taken earlier must not be kept across
 * building. keep_row_counts copies counts across a reload by matching schema and relation names
 * through hash maps.
 */
#include "model/catalog.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace db_client {

const CatalogSchema* find_schema(const Catalog& catalog, std::string_view schema_name) {
  const auto found =
      std::find_if(catalog.schemas.begin(), catalog.schemas.end(),
                   [&](const CatalogSchema& schema) { return schema.name == schema_name; });
  return found == catalog.schemas.end() ? nullptr : &*found;
}

const CatalogRelation* find_relation(const Catalog& catalog, std::string_view schema_name,
                                     std::string_view relation_name) {
  // Schema names are unique, so the first schema of that name is the only candidate.
  const CatalogSchema* schema = find_schema(catalog, schema_name);
  if (schema == nullptr) {
    return nullptr;
  }
  const auto found =
      std::find_if(schema->tables.begin(), schema->tables.end(),
                   [&](const CatalogRelation& relation) { return relation.name == relation_name; });
  return found == schema->tables.end() ? nullptr : &*found;
}

// Ignores schemas: a name that appears in several schemas resolves to the first one in schema
// order.
std::optional<RelationRef> find_relation_by_name(const Catalog& catalog,
                                                 std::string_view relation_name) {
  for (const CatalogSchema& schema : catalog.schemas) {
    for (const CatalogRelation& relation : schema.tables) {
      if (relation.name == relation_name) {
        return RelationRef{&schema, &relation};
      }
    }
  }
  return std::nullopt;
}

// Looks only at the first schema. A catalog whose first schema holds only views gives nullopt,
// even when later schemas have tables.
std::optional<RelationRef> first_table(const Catalog& catalog) {
  if (catalog.schemas.empty()) {
    return std::nullopt;
  }
  const CatalogSchema& schema = catalog.schemas.front();
  const auto found =
      std::find_if(schema.tables.begin(), schema.tables.end(),
                   [](const CatalogRelation& relation) { return !relation.is_view; });
  if (found == schema.tables.end()) {
    return std::nullopt;
  }
  return RelationRef{&schema, &*found};
}

// Each call searches the schemas linearly by name.
void append_relation(Catalog& catalog, std::string_view schema_name, CatalogRelation relation) {
  auto found =
      std::find_if(catalog.schemas.begin(), catalog.schemas.end(),
                   [&](const CatalogSchema& schema) { return schema.name == schema_name; });
  if (found == catalog.schemas.end()) {
    catalog.schemas.push_back(CatalogSchema{std::string(schema_name), {}});
    found = std::prev(catalog.schemas.end());
  }
  found->tables.push_back(std::move(relation));
}

// `unique` is used only when the index is created. Later columns of the same index leave it as it
// is.
void add_index_column(std::vector<CatalogIndex>& indexes, std::string_view index_name,
                      std::string column, bool unique) {
  auto found = std::find_if(indexes.begin(), indexes.end(),
                            [&](const CatalogIndex& index) { return index.name == index_name; });
  if (found == indexes.end()) {
    indexes.push_back(CatalogIndex{std::string(index_name), {}, unique});
    found = std::prev(indexes.end());
  }
  found->columns.push_back(std::move(column));
}

void keep_row_counts(Catalog& catalog, const Catalog& previous) {
  // By name through a hash map: a catalog may hold tens of thousands of relations.
  std::unordered_map<std::string_view, const CatalogSchema*> schemas;
  for (const CatalogSchema& schema : previous.schemas) {
    schemas.emplace(schema.name, &schema);
  }
  for (CatalogSchema& schema : catalog.schemas) {
    const auto before_schema = schemas.find(schema.name);
    if (before_schema == schemas.end()) {
      continue;
    }
    std::unordered_map<std::string_view, const CatalogRelation*> tables;
    for (const CatalogRelation& relation : before_schema->second->tables) {
      // Views are left out of the map, and the test below also skips views in `catalog`, so a
      // count moves only from a table to a table.
      if (!relation.is_view) {
        tables.emplace(relation.name, &relation);
      }
    }
    for (CatalogRelation& relation : schema.tables) {
      const auto before = tables.find(relation.name);
      if (before != tables.end() && !relation.is_view) {
        // The estimate flag travels with the count, so an estimated count still shows as
        // estimated.
        relation.row_count = before->second->row_count;
        relation.row_count_estimated = before->second->row_count_estimated;
      }
    }
  }
}

}  // namespace db_client
