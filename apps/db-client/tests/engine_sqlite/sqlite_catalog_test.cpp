// Reading the SQLite catalog: relation order, columns, foreign keys, indexes, row counts and
// awkward names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_sqlite/sqlite_connection.h"
#include "sqlite_test_support.h"

namespace db_client {
namespace {

using ::testing::ElementsAre;
using testing::open_or_fail;
using testing::run_ok;
using ::testing::UnorderedElementsAre;

// SQLite catalogs hold everything under the schema "main", so the lookup searches only there.
const CatalogRelation* relation_named(const Catalog& catalog, std::string_view name) {
  return find_relation(catalog, "main", name);
}

// On failure it records the error and returns an empty Catalog, so the ASSERTs on the relation
// lookups that follow stop the test.
Catalog load_or_fail(SqliteConnection& connection) {
  auto catalog = connection.load_catalog();
  if (!catalog) {
    ADD_FAILURE() << "catalog failed: " << catalog.error();
    return Catalog{};
  }
  return std::move(*catalog);
}

// A connection to a fresh in-memory database (not the sample) after running `statements`.
std::optional<SqliteConnection> database_with(std::initializer_list<const char*> statements) {
  // Each ":memory:" open gets its own empty database, so statements from one test never reach
  // another; if the open fails, the empty optional is returned as is.
  auto connection = open_or_fail(testing::sqlite_file_profile(":memory:"));
  if (connection) {
    for (const char* sql : statements) {
      run_ok(*connection, sql);
    }
  }
  return connection;
}

// Expects the view before the tables, with the tables sorted by name.
TEST(SqliteCatalog, SampleListsTheViewFirstThenTablesByName) {
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  ASSERT_EQ(catalog.schemas.size(), 1u);
  EXPECT_EQ(catalog.schemas[0].name, "main");
  std::vector<std::string> names;
  std::vector<bool> views;
  std::vector<std::optional<std::uint64_t>> counts;
  for (const CatalogRelation& relation : catalog.schemas[0].tables) {
    names.push_back(relation.name);
    views.push_back(relation.is_view);
    counts.push_back(relation.row_count);
  }
  EXPECT_THAT(names, ElementsAre("track_catalog", "albums", "artists", "customers", "genres",
                                 "invoices", "tracks"));
  EXPECT_THAT(views, ElementsAre(true, false, false, false, false, false, false));
  // The view has no count; each table has its exact row count.
  EXPECT_THAT(counts, ElementsAre(std::nullopt, 8u, 7u, 6u, 6u, 7u, 15u));
}

// Only explicitly named indexes are expected, not the automatic ones behind keys.
TEST(SqliteCatalog, SampleShowsExactlyTheFiveNamedIndexes) {
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  std::vector<std::string> indexes;
  for (const CatalogRelation& relation : catalog.schemas.at(0).tables) {
    for (const CatalogIndex& index : relation.indexes) {
      // Each entry reads table:index(first column), plus " unique" when the index is unique; an
      // index with no columns shows "()".
      indexes.push_back(relation.name + ":" + index.name + "(" +
                        (index.columns.empty() ? "" : index.columns[0]) + ")" +
                        (index.unique ? " unique" : ""));
    }
  }
  EXPECT_THAT(indexes, UnorderedElementsAre("albums:idx_albums_artist(artist_id)",
                                            "tracks:idx_tracks_album(album_id)",
                                            "tracks:idx_tracks_genre(genre_id)",
                                            "invoices:idx_invoices_customer(customer_id)",
                                            "customers:idx_customers_country(country)"));
}

TEST(SqliteCatalog, ColumnsCarryTypeFlagsDefaultsAndKinds) {
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  const CatalogRelation* tracks = relation_named(catalog, "tracks");
  ASSERT_NE(tracks, nullptr);
  // Defaults keep their declared text (for example "0.99" for unit_price), and NUMERIC(10,2) keeps
  // its arguments in type_name while its kind is Numeric.
  const std::vector<CatalogColumn> expected = {
      {"track_id", "INTEGER", std::nullopt, false, true, ColumnKind::Integer},
      {"name", "TEXT", std::nullopt, true, false, ColumnKind::Text},
      {"album_id", "INTEGER", std::nullopt, false, false, ColumnKind::Integer},
      {"genre_id", "INTEGER", std::nullopt, false, false, ColumnKind::Integer},
      {"duration_ms", "INTEGER", std::nullopt, true, false, ColumnKind::Integer},
      {"unit_price", "NUMERIC(10,2)", "0.99", true, false, ColumnKind::Numeric},
      {"explicit", "BOOLEAN", "0", true, false, ColumnKind::Boolean},
      {"composer", "TEXT", std::nullopt, false, false, ColumnKind::Text},
  };
  EXPECT_EQ(tracks->columns, expected);
  // Foreign keys are compared without regard to order.
  EXPECT_THAT(tracks->foreign_keys,
              UnorderedElementsAre(CatalogForeignKey{"album_id", "albums", "album_id"},
                                   CatalogForeignKey{"genre_id", "genres", "genre_id"}));
  const CatalogRelation* view = relation_named(catalog, "track_catalog");
  ASSERT_NE(view, nullptr);
  // The view's columns are read as well: six of them, the second named "track".
  ASSERT_EQ(view->columns.size(), 6u);
  EXPECT_EQ(view->columns[1].name, "track");
}

TEST(SqliteCatalog, NamesWithDoubleQuotesLoad) {
  // In SQL, "odd""name" names the table odd"name; the test checks that names with quotes survive
  // the column, index and count statements.
  auto connection = database_with({
      R"(CREATE TABLE "odd""name" (id INTEGER PRIMARY KEY, "we""ird" TEXT))",
      R"(CREATE INDEX "idx""odd" ON "odd""name"("we""ird"))",
      R"(INSERT INTO "odd""name" ("we""ird") VALUES ('x'), ('y'))",
  });
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  const CatalogRelation* odd = relation_named(catalog, "odd\"name");
  ASSERT_NE(odd, nullptr);
  ASSERT_EQ(odd->columns.size(), 2u);
  EXPECT_EQ(odd->columns[1].name, "we\"ird");
  ASSERT_EQ(odd->indexes.size(), 1u);
  EXPECT_EQ(odd->indexes[0].name, "idx\"odd");
  EXPECT_THAT(odd->indexes[0].columns, ElementsAre("we\"ird"));
  // A count of 2 shows that the counting statement reached the quoted table.
  EXPECT_EQ(odd->row_count, 2u);
}

TEST(SqliteCatalog, IndexesLeaveOutAutomaticOnesAndExpressions) {
  // The UNIQUE on email creates an automatic index, which must not be listed. idx_people_lower
  // keeps only id, because lower(name) is an expression.
  auto connection = database_with({
      "CREATE TABLE people (id INTEGER PRIMARY KEY, email TEXT UNIQUE, name TEXT, team TEXT)",
      "CREATE UNIQUE INDEX idx_people_team_name ON people(team, name)",
      "CREATE INDEX idx_people_lower ON people(lower(name), id)",
  });
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  const CatalogRelation* people = relation_named(catalog, "people");
  ASSERT_NE(people, nullptr);
  // The column lists must follow index order: team before name.
  EXPECT_THAT(people->indexes,
              UnorderedElementsAre(CatalogIndex{"idx_people_team_name", {"team", "name"}, true},
                                   CatalogIndex{"idx_people_lower", {"id"}, false}));
}

TEST(SqliteCatalog, ForeignKeyWithoutParentColumnsNamesTheParentKey) {
  // A REFERENCES clause with no column list points at the parent's primary key. For pair, whose
  // key is declared (b, a), x maps to b and y maps to a: the key order decides, not the table's
  // column order.
  auto connection = database_with({
      "CREATE TABLE parent (id INTEGER PRIMARY KEY)",
      "CREATE TABLE pair (a TEXT, b TEXT, PRIMARY KEY (b, a))",
      "CREATE TABLE child (pid INTEGER REFERENCES parent, x TEXT, y TEXT, "
      "FOREIGN KEY (x, y) REFERENCES pair)",
  });
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  const CatalogRelation* child = relation_named(catalog, "child");
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(child->foreign_keys, UnorderedElementsAre(CatalogForeignKey{"pid", "parent", "id"},
                                                        CatalogForeignKey{"x", "pair", "b"},
                                                        CatalogForeignKey{"y", "pair", "a"}));
}

// After DROP TABLE albums the sample's view track_catalog no longer compiles: the catalog
// still loads, lists the view without columns and no longer lists albums.
TEST(SqliteCatalog, ViewOfADroppedTableIsListedWithoutColumns) {
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  // Dropping albums leaves track_catalog unable to compile.
  run_ok(*connection, "DROP TABLE albums");
  auto catalog = connection->load_catalog();
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(relation_named(*catalog, "albums"), nullptr);
  const CatalogRelation* view = relation_named(*catalog, "track_catalog");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->is_view);
  EXPECT_TRUE(view->columns.empty());
  // A view has no count even when its definition is broken.
  EXPECT_EQ(view->row_count, std::nullopt);
  const CatalogRelation* tracks = relation_named(*catalog, "tracks");
  ASSERT_NE(tracks, nullptr);
  // The other tables are still counted normally.
  EXPECT_EQ(tracks->row_count, 15u);
}

// The structure comes without counts; the counting step adds exact ones for tables only and
// gives the statement that follows the cancel handler back.
TEST(SqliteCatalog, StructureFirstThenExactCounts) {
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  // The structure pass leaves row_count unset on every relation.
  auto structure = connection->load_catalog_structure();
  ASSERT_TRUE(structure) << structure.error();
  for (const CatalogRelation& relation : structure->schemas.at(0).tables) {
    EXPECT_EQ(relation.row_count, std::nullopt) << relation.name;
  }
  // Each counting run works on its own copy, so both start from the same uncounted structure.
  Catalog stopped = *structure;
  // A stop callback that returns true at once leaves every count unset.
  connection->load_row_counts(stopped, [] { return true; });
  for (const CatalogRelation& relation : stopped.schemas.at(0).tables) {
    EXPECT_EQ(relation.row_count, std::nullopt) << relation.name << " counted after the stop";
  }
  Catalog counted = *structure;
  // A callback that never stops yields exact counts, and no count is flagged as estimated.
  connection->load_row_counts(counted, [] { return false; });
  std::vector<std::optional<std::uint64_t>> counts;
  for (const CatalogRelation& relation : counted.schemas.at(0).tables) {
    EXPECT_FALSE(relation.row_count_estimated) << relation.name;
    counts.push_back(relation.row_count);
  }
  EXPECT_THAT(counts, ElementsAre(std::nullopt, 8u, 7u, 6u, 6u, 7u, 15u));
  // The counting deadline is gone: a statement of many steps runs to its end, and a cancel
  // still stops the next one.
  auto long_run = connection->run("SELECT count(*) FROM tracks a, tracks b, tracks c");
  ASSERT_TRUE(long_run) << long_run.error();
  // 15 × 15 × 15 gives 3375, so the statement ran to the end without being cut off by a leftover
  // deadline from counting.
  EXPECT_EQ(long_run->rows.at(0).at(0), CellValue(std::int64_t{3375}));
  // A cancel fired before the run still interrupts the following statement.
  SqliteInterruptHandle cancel = connection->cancel_handle();
  cancel.fire();
  auto cancelled = connection->run("SELECT count(*) FROM tracks a, tracks b, tracks c, tracks d");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "interrupted");
}

TEST(SqliteCatalog, EmptyDatabaseHasOneEmptySchema) {
  // Even an empty database reports the schema main, with no tables.
  auto connection = database_with({});
  ASSERT_TRUE(connection);
  const Catalog catalog = load_or_fail(*connection);
  ASSERT_EQ(catalog.schemas.size(), 1u);
  EXPECT_EQ(catalog.schemas[0].name, "main");
  EXPECT_TRUE(catalog.schemas[0].tables.empty());
}

}  // namespace
}  // namespace db_client
