/*
 * Checks how a catalog relation gets the columns that identify its rows for editing. The cases
 * show the primary key columns in table order first. Next comes a unique index whose columns are
 * all NOT NULL, and on SQLite only, the rowid with the flag set true. A server table with no such
 * key, and any view, give fixed notes as errors.
 */
#include "model/row_identity.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// Columns default to nullable and not part of a key, so each case sets only what it tests.
CatalogColumn column(std::string name, bool not_null = false, bool primary_key = false) {
  CatalogColumn made;
  made.name = std::move(name);
  made.not_null = not_null;
  made.primary_key = primary_key;
  return made;
}

CatalogRelation relation(std::vector<CatalogColumn> columns,
                         std::vector<CatalogIndex> indexes = {}) {
  CatalogRelation made;
  made.name = "t";
  made.columns = std::move(columns);
  made.indexes = std::move(indexes);
  return made;
}

struct IdentityCase {
  const char* name;
  CatalogRelation relation;
  Engine engine;
  std::expected<RowIdentity, std::string> expected;
};

TEST(RowIdentity, PrimaryKeyThenUniqueNotNullKeyThenSqliteRowid) {
  // Key columns a and b have v between them, and the identity lists them in column order.
  const CatalogRelation composite =
      relation({column("a", true, true), column("v"), column("b", true, true)});
  // code_key is skipped because code is nullable, and plain is skipped because its flag is false.
  // serial_key is chosen even though it comes last.
  const CatalogRelation nullable_unique_first = relation(
      {column("code"), column("serial", true), column("v")}, {{"code_key", {"code"}, true},
                                                              {"plain", {"serial"}, false},
                                                              {"serial_key", {"serial"}, true}});
  // A NOT NULL column with only a non-unique index still gives no key.
  const CatalogRelation no_key =
      relation({column("a", true), column("v")}, {{"a_index", {"a"}, false}});
  // A view is refused even with a primary key and even on SQLite.
  CatalogRelation view = relation({column("a", true, true)});
  view.is_view = true;
  const std::vector<IdentityCase> cases = {
      {"composite primary key in table order", composite, Engine::Postgres,
       RowIdentity{{"a", "b"}, false}},
      {"a unique key with a nullable column does not identify rows", nullable_unique_first,
       Engine::Mysql, RowIdentity{{"serial"}, false}},
      {"no key on a server", no_key, Engine::Postgres, std::unexpected(std::string(kNoRowKeyNote))},
      {"no key on SQLite: the rowid", no_key, Engine::Sqlite, RowIdentity{{"rowid"}, true}},
      {"a view, even with a key", view, Engine::Sqlite,
       std::unexpected(std::string(kViewReadOnlyNote))},
  };
  for (const IdentityCase& identity_case : cases) {
    EXPECT_EQ(row_identity(identity_case.relation, identity_case.engine), identity_case.expected)
        << identity_case.name;
  }
}

}  // namespace
}  // namespace db_client
