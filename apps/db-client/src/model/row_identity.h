// How the rows of a table are told apart when they are edited: which columns an UPDATE or a
// DELETE names a row by. A table without such columns is read-only, because any condition
// built from its values could match more than the row the user meant.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalog.h"
#include "model/connection_profile.h"

namespace db_client {

// The note of a table whose rows cannot be told apart.
inline constexpr std::string_view kNoRowKeyNote =
    "no primary or unique key: rows cannot be told apart";
// The note of a view.
inline constexpr std::string_view kViewReadOnlyNote = "a view's rows are read-only";
// The name SQLite reads a table's row id by (the Data tab selects it alongside the columns).
inline constexpr std::string_view kSqliteRowIdColumn = "rowid";

struct RowIdentity {
  std::vector<std::string> columns;  // unquoted names, in key order; never empty
  bool sqlite_rowid = false;         // columns is {kSqliteRowIdColumn}, not a column of the table
  friend bool operator==(const RowIdentity&, const RowIdentity&) = default;
};

// The relation's primary key; else its first unique index (in catalog order) whose columns
// are all NOT NULL; else, on SQLite, the rowid. Fails with kViewReadOnlyNote for a view and
// kNoRowKeyNote for a table with none of these.
std::expected<RowIdentity, std::string> row_identity(const CatalogRelation& relation,
                                                     Engine engine);

}  // namespace db_client
