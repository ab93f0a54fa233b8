/*
 * Keeps a compact map from row numbers to tree rows. refresh compares the expansion version and
 * the stored addresses, sizes, names and column counts against the catalog it is given, and
 * rebuilds only on a mismatch. rebuild lays rows out schema by schema: the schema's row, then,
 * when the schema is expanded, one row per table, each listed table followed directly by its
 * column rows. row_at reverses that layout with two binary searches, first over schemas by first
 * row, then over the schema's listed tables by offset.
 */
#include "schema_tree/detail/tree_row_index.h"

#include <algorithm>

namespace db_client::detail {

void TreeRowIndex::refresh(const Catalog& catalog, const ExpandedSchemas& schemas,
                           const ExpandedTables& tables, std::uint64_t expansion_version) {
  // The version is stored only after a rebuild, and expansion_version_ starts empty, so the first
  // refresh always rebuilds.
  if (!is_current(catalog, expansion_version)) {
    rebuild(catalog, schemas, tables);
    expansion_version_ = expansion_version;
  }
}

bool TreeRowIndex::is_current(const Catalog& catalog, std::uint64_t expansion_version) const {
  // Addresses and sizes detect a replaced catalog without comparing any names.
  if (expansion_version_ != expansion_version || schemas_storage_ != catalog.schemas.data() ||
      schemas_.size() != catalog.schemas.size()) {
    return false;
  }
  for (std::size_t index = 0; index < schemas_.size(); ++index) {
    const SchemaRows& cached = schemas_[index];
    const std::vector<CatalogRelation>& relations = catalog.schemas[index].tables;
    if (cached.tables_storage != relations.data() || cached.table_count != relations.size()) {
      return false;
    }
    for (const ListedTable& listed : cached.listed) {
      // `position` is in range because table_count has just matched the catalog's size.
      const CatalogRelation& relation = relations[listed.position];
      if (relation.name != listed.name || relation.columns.size() != listed.columns) {
        return false;
      }
    }
  }
  return true;
}

void TreeRowIndex::rebuild(const Catalog& catalog, const ExpandedSchemas& schemas,
                           const ExpandedTables& tables) {
  schemas_.clear();
  schemas_.reserve(catalog.schemas.size());
  schemas_storage_ = catalog.schemas.data();
  std::size_t next_row = 0;
  for (const CatalogSchema& schema : catalog.schemas) {
    SchemaRows rows;
    rows.first_row = next_row;
    // A collapsed schema contributes only its own row; its tables' listing is ignored.
    rows.expanded = schemas.contains(schema.name);
    rows.tables_storage = schema.tables.data();
    rows.table_count = schema.tables.size();
    next_row += 1;
    if (rows.expanded) {
      std::size_t extra_rows = 0;  // column rows listed so far in this schema
      const auto listed_here = tables.find(schema.name);
      if (listed_here != tables.end()) {
        for (std::size_t position = 0; position < schema.tables.size(); ++position) {
          const CatalogRelation& relation = schema.tables[position];
          if (listed_here->second.contains(relation.name)) {
            // With tables a, b, c where a lists 3 columns and c lists 2: a is at offset 0 with
            // columns at 1–3, b at 4, c at 5 with columns at 6–7.
            rows.listed.push_back(
                {position, position + extra_rows, relation.columns.size(), relation.name});
            extra_rows += relation.columns.size();
          }
        }
      }
      // An expanded schema adds one row per table plus every listed column row.
      next_row += schema.tables.size() + extra_rows;
    }
    schemas_.push_back(std::move(rows));
  }
  row_count_ = next_row;
}

std::optional<TreeRow> TreeRowIndex::row_at(std::size_t index) const {
  if (index >= row_count_) {
    return std::nullopt;
  }
  // The last schema whose first row is at or before `index`.
  const auto schema_it =
      std::upper_bound(schemas_.begin(), schemas_.end(), index,
                       [](std::size_t row, const SchemaRows& rows) { return row < rows.first_row; }) -
      1;
  const auto schema = static_cast<std::size_t>(schema_it - schemas_.begin());
  if (index == schema_it->first_row) {
    return TreeRow{TreeRowKind::Schema, schema, 0, 0};
  }
  // Offset among the schema's table and column rows.
  const std::size_t offset = index - schema_it->first_row - 1;
  const std::vector<ListedTable>& listed = schema_it->listed;
  const auto after = std::upper_bound(
      listed.begin(), listed.end(), offset,
      [](std::size_t wanted, const ListedTable& table) { return wanted < table.offset; });
  // No column rows come before this offset, so the offset is the table's position.
  if (after == listed.begin()) {
    return TreeRow{TreeRowKind::Table, schema, offset, 0};  // no listed table before it
  }
  const ListedTable& before = *(after - 1);
  if (offset == before.offset) {
    return TreeRow{TreeRowKind::Table, schema, before.position, 0};
  }
  // With `before` at offset 0 and 3 columns, offset 2 is its column 1.
  if (offset - before.offset <= before.columns) {
    return TreeRow{TreeRowKind::Column, schema, before.position, offset - before.offset - 1};
  }
  // Past `before`'s columns only plain table rows remain: offset 4 gives position 0 + (4 - 0 - 3)
  // = 1, table b.
  return TreeRow{TreeRowKind::Table, schema,
                 before.position + (offset - before.offset - before.columns), 0};
}

}  // namespace db_client::detail
