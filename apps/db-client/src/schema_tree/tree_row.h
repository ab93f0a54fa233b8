// One row of the schema tree, addressed by position in the catalog it was made from.
#pragma once

#include <cstddef>

namespace db_client {

enum class TreeRowKind : unsigned char { Schema, Table, Column };

// Indices into the catalog: `schema` into its schemas, `table` into that schema's tables
// (Table and Column rows), `column` into that table's columns (Column rows). Valid only for
// the catalog the row was read from.
struct TreeRow {
  TreeRowKind kind = TreeRowKind::Schema;
  std::size_t schema = 0;
  std::size_t table = 0;
  std::size_t column = 0;

  friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

}  // namespace db_client
