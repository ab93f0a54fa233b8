#include "model/row_identity.h"

#include <algorithm>

namespace db_client {
namespace {

const CatalogColumn* find_column(const CatalogRelation& relation, std::string_view name) {
  const auto found = std::ranges::find(relation.columns, name, &CatalogColumn::name);
  return found == relation.columns.end() ? nullptr : &*found;
}

// A unique index identifies a row only when none of its columns may hold NULL: two rows with
// NULL there are both allowed and indistinguishable by the key.
bool identifies_rows(const CatalogRelation& relation, const CatalogIndex& index) {
  return index.unique && !index.columns.empty() &&
         std::ranges::all_of(index.columns, [&](const std::string& name) {
           const CatalogColumn* column = find_column(relation, name);
           return column != nullptr && (column->not_null || column->primary_key);
         });
}

}  // namespace

std::expected<RowIdentity, std::string> row_identity(const CatalogRelation& relation,
                                                     Engine engine) {
  if (relation.is_view) {
    return std::unexpected(std::string(kViewReadOnlyNote));
  }
  RowIdentity identity;
  for (const CatalogColumn& column : relation.columns) {
    if (column.primary_key) {
      identity.columns.push_back(column.name);
    }
  }
  if (!identity.columns.empty()) {
    return identity;
  }
  for (const CatalogIndex& index : relation.indexes) {
    if (identifies_rows(relation, index)) {
      identity.columns = index.columns;
      return identity;
    }
  }
  if (engine == Engine::Sqlite) {
    return RowIdentity{{std::string(kSqliteRowIdColumn)}, true};
  }
  return std::unexpected(std::string(kNoRowKeyNote));
}

}  // namespace db_client
