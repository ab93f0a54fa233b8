// The batched catalog loader against the per-relation reference loader, on fixture schemas
// of the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_mysql/detail/catalog_loader.h"
#include "engine_mysql/detail/client.h"
#include "reference_catalog.h"
#include "test_server.h"

namespace db_client {
namespace {

using testing::MysqlServerTest;

// Each test gets a fresh database and one open connection to it. When the base SetUp marks the
// test skipped, nothing else is set up and connection_ stays empty.
class MysqlCatalogTest : public MysqlServerTest {
 protected:
  void SetUp() override {
    MysqlServerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    profile_ = fresh_database();
    connection_ = connect(profile_);
    ASSERT_TRUE(connection_);
  }

  // Runs the statements in order, because later ones depend on tables created by earlier ones.
  void run_all(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      run_ok(*connection_, statement);
    }
  }

  // Loads with both loaders, expects the same catalog and returns it.
  Catalog load_both(const ConnectionProfile& profile) {
    // Two separate connections: a MysqlConnection for the batched loader and a raw client for the
    // per-relation reference loader.
    auto connection = connect(profile);
    auto reference_client = mysql_detail::connect_client(MysqlOptions::from_profile(profile));
    if (!connection || !reference_client) {
      ADD_FAILURE() << "cannot connect";
      // Returning an empty Catalog makes the caller's schema-count assertion fail instead of
      // reading missing data.
      return {};
    }
    auto fast = connection->load_catalog();
    auto reference = testing::load_reference_catalog(reference_client->get());
    if (!fast || !reference) {
      // If the batched load succeeded, the failure must be the reference's, so that error is
      // printed.
      ADD_FAILURE() << "load failed: " << (fast ? reference.error() : fast.error());
      return {};
    }
    EXPECT_EQ(*fast, *reference);
    return *fast;
  }

  ConnectionProfile profile_;
  std::optional<MysqlConnection> connection_;
};

TEST_F(MysqlCatalogTest, BatchedLoaderGivesTheReferenceCatalog) {
  run_all({
      "CREATE TABLE customers (id INT PRIMARY KEY AUTO_INCREMENT, email VARCHAR(255) NOT NULL, "
      "name VARCHAR(100) DEFAULT 'anon', created DATETIME DEFAULT CURRENT_TIMESTAMP, "
      "score DECIMAL(10,2) DEFAULT 0.00, UNIQUE KEY email_unique (email), "
      "KEY name_created (name, created))",
      "CREATE TABLE orders (id INT, line INT, customer_id INT NOT NULL, note TEXT, "
      "PRIMARY KEY (id, line), KEY by_customer (customer_id), CONSTRAINT orders_customer "
      "FOREIGN KEY (customer_id) REFERENCES customers (id))",
      "CREATE TABLE order_notes (order_id INT, order_line INT, body BLOB, parent_id INT, "
      "id INT PRIMARY KEY, CONSTRAINT notes_order FOREIGN KEY (order_id, order_line) "
      "REFERENCES orders (id, line), CONSTRAINT notes_parent FOREIGN KEY (parent_id) "
      "REFERENCES order_notes (id))",
      "CREATE TABLE `we``ird` (`col``umn` INT)",
      "CREATE TABLE empty_table (x DOUBLE NULL, flag BOOLEAN, at TIMESTAMP NULL)",
      "CREATE VIEW customer_emails AS SELECT id, email FROM customers",
      // A MERGE table over a table that is gone: listed, but its COUNT(*) fails.
      "CREATE TABLE merge_part (a INT) ENGINE=MyISAM",
      "CREATE TABLE broken_merge (a INT) ENGINE=MERGE UNION=(merge_part)",
      "DROP TABLE merge_part",
      "INSERT INTO customers (email, name) VALUES ('a@x', 'a'), ('b@x', 'b'), ('c@x', NULL)",
      "INSERT INTO orders VALUES (1, 1, 1, 'n'), (1, 2, 1, NULL), (2, 1, 2, ''), (3, 1, 3, 'x')",
      "INSERT INTO order_notes VALUES (1, 1, NULL, NULL, 10), (1, 2, X'00', 10, 11)",
      "INSERT INTO `we``ird` VALUES (1)",
  });
  // Seven relations are expected: five tables, the view and the broken MERGE table. merge_part was
  // dropped.
  Catalog catalog = load_both(profile_);
  ASSERT_EQ(catalog.schemas.size(), 1u);
  EXPECT_EQ(catalog.schemas[0].name, profile_.database);
  EXPECT_EQ(catalog.schemas[0].tables.size(), 7u);
  // Reports a missing relation but returns an empty one, so the remaining checks still run.
  auto relation = [&](std::string_view name) {
    const CatalogRelation* found = find_relation(catalog, profile_.database, name);
    EXPECT_NE(found, nullptr) << name;
    return found ? *found : CatalogRelation{};
  };

  struct CountCase {
    std::string name;
    std::optional<std::uint64_t> row_count;
    bool is_view;
  };
  // The view has no row count, and neither does broken_merge, because COUNT(*) fails on it. The
  // other counts match the inserted rows: 3, 4, 2, 1 and 0.
  std::vector<CountCase> counts = {
      {"customers", 3, false},
      {"orders", 4, false},
      {"order_notes", 2, false},
      {"we`ird", 1, false},
      {"empty_table", 0, false},
      {"customer_emails", std::nullopt, true},
      {"broken_merge", std::nullopt, false},
  };
  for (const CountCase& count : counts) {
    CatalogRelation found = relation(count.name);
    EXPECT_EQ(found.row_count, count.row_count) << count.name;
    EXPECT_EQ(found.is_view, count.is_view) << count.name;
  }

  CatalogRelation customers = relation("customers");
  // The order of the indexes is part of the comparison.
  EXPECT_EQ(customers.indexes,
            (std::vector<CatalogIndex>{{"email_unique", {"email"}, true},
                                       {"name_created", {"name", "created"}, false},
                                       {"PRIMARY", {"id"}, true}}));
  ASSERT_EQ(customers.columns.size(), 5u);
  EXPECT_EQ(customers.columns[0],
            (CatalogColumn{"id", "int(11)", std::nullopt, true, true, ColumnKind::Integer}));
  EXPECT_EQ(customers.columns[1],
            (CatalogColumn{"email", "varchar(255)", std::nullopt, true, false, ColumnKind::Text}));
  // The default is kept as the quoted SQL literal, not the bare value.
  EXPECT_EQ(customers.columns[2].default_value, "'anon'");
  EXPECT_EQ(customers.columns[4].kind, ColumnKind::Numeric);

  CatalogRelation orders = relation("orders");
  EXPECT_TRUE(orders.columns.at(0).primary_key && orders.columns.at(1).primary_key);
  EXPECT_FALSE(orders.columns.at(2).primary_key);
  // One foreign key is given as its column, the referenced table and the referenced column.
  EXPECT_EQ(orders.foreign_keys,
            (std::vector<CatalogForeignKey>{{"customer_id", "customers", "id"}}));

  CatalogRelation notes = relation("order_notes");
  // The two constraints give three entries: the composite key yields one per column pair
  // (order_id, order_line), plus parent_id.
  EXPECT_EQ(notes.foreign_keys.size(), 3u);
  // The doubled backtick in the CREATE statement is a single backtick in the stored names.
  EXPECT_EQ(relation("we`ird").columns.at(0).name, "col`umn");
}

TEST_F(MysqlCatalogTest, NamesDifferingOnlyInCaseKeepTheirOwnPartsInAStableOrder) {
  // The server's collation sorts such names as equal, so the reference loader may list them
  // either way round; the batched loader must still give each its own columns and indexes.
  run_all({"CREATE TABLE mixed (b INT, UNIQUE KEY b (b))", "CREATE TABLE Mixed (a INT)",
           "CREATE TABLE MIXED (c INT)", "INSERT INTO mixed VALUES (1), (2)"});
  // Three loads check that the order and the per-table parts stay the same from one load to the
  // next.
  for (int load = 0; load < 3; ++load) {
    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    const std::vector<CatalogRelation>& tables = catalog->schemas.at(0).tables;
    ASSERT_EQ(tables.size(), 3u);
    std::vector<std::string> names = {tables[0].name, tables[1].name, tables[2].name};
    // The expected order puts uppercase before lowercase, so equal-collating names get a fixed
    // binary order.
    EXPECT_EQ(names, (std::vector<std::string>{"MIXED", "Mixed", "mixed"}));
    EXPECT_EQ(tables[0].columns.at(0).name, "c");
    EXPECT_EQ(tables[1].columns.at(0).name, "a");
    EXPECT_EQ(tables[2].columns.at(0).name, "b");
    EXPECT_TRUE(tables[0].indexes.empty() && tables[1].indexes.empty());
    EXPECT_EQ(tables[2].indexes, (std::vector<CatalogIndex>{{"b", {"b"}, true}}));
    // The empty table counts 0, not "no count".
    EXPECT_EQ(tables[1].row_count, 0u);
    EXPECT_EQ(tables[2].row_count, 2u);
  }
}

TEST_F(MysqlCatalogTest, ForeignKeysComeWithTheSecondStepAndStayUntilReadAgain) {
  // Reading foreign keys opens every table, so the structure lists the ones the connection
  // read last and the second step reads them again.
  run_all({"CREATE TABLE parents (id INT PRIMARY KEY)",
           "CREATE TABLE children (id INT PRIMARY KEY, parent_id INT, CONSTRAINT child_parent "
           "FOREIGN KEY (parent_id) REFERENCES parents (id))"});
  auto fresh = connect(profile_);
  ASSERT_TRUE(fresh);
  const std::vector<CatalogForeignKey> child_parent = {{"parent_id", "parents", "id"}};
  auto foreign_keys_of_children = [](const Catalog& catalog) {
    return catalog.schemas.at(0).tables.at(0).foreign_keys;
  };
  auto never = [] { return false; };

  // A fresh connection's structure step carries no foreign keys; load_row_counts fills them in.
  auto first = fresh->load_catalog_structure();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(foreign_keys_of_children(*first).empty());
  fresh->load_row_counts(*first, never);
  EXPECT_EQ(foreign_keys_of_children(*first), child_parent);

  // Dropped through the other connection, so `fresh` has not yet seen the change.
  run_ok(*connection_, "ALTER TABLE children DROP FOREIGN KEY child_parent");
  auto second = fresh->load_catalog_structure();
  ASSERT_TRUE(second) << second.error();
  // The second structure still lists the constraint from the previous read, and only the counting
  // step clears it.
  EXPECT_EQ(foreign_keys_of_children(*second), child_parent);
  fresh->load_row_counts(*second, never);
  EXPECT_TRUE(foreign_keys_of_children(*second).empty());
}

TEST_F(MysqlCatalogTest, SiblingCountsForTheLiveConnection) {
  // The second step runs on a sibling connection: it counts the database the structure was
  // read from, even after a USE on the live connection, and the foreign keys it reads are
  // the ones the live connection's next structure lists.
  run_all({"CREATE TABLE parents (id INT PRIMARY KEY)",
           "CREATE TABLE children (id INT PRIMARY KEY, parent_id INT, CONSTRAINT child_parent "
           "FOREIGN KEY (parent_id) REFERENCES parents (id))"});
  // Backtick-quoted name for a second database, dropped first so a leftover copy cannot make
  // CREATE fail.
  const std::string other = "`" + profile_.database + "_other`";
  run_all({"DROP DATABASE IF EXISTS " + other, "CREATE DATABASE " + other,
           "CREATE TABLE " + other + ".elsewhere (a INT)",
           "INSERT INTO " + other + ".elsewhere VALUES (1), (2), (3)"});

  auto live = connect(profile_);
  ASSERT_TRUE(live);
  auto sibling = live->open_sibling();
  ASSERT_TRUE(sibling) << sibling.error();
  const auto never = [] { return false; };
  const std::vector<CatalogForeignKey> child_parent = {{"parent_id", "parents", "id"}};

  auto first = live->load_catalog_structure();
  ASSERT_TRUE(first) << first.error();
  // Counting on the sibling fills the foreign keys into `first`, and the live connection's next
  // structure shows them too.
  sibling->load_row_counts(*first, never);
  EXPECT_EQ(first->schemas.at(0).tables.at(0).foreign_keys, child_parent);
  auto second = live->load_catalog_structure();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->schemas.at(0).tables.at(0).foreign_keys, child_parent);

  run_ok(*live, "USE " + other);
  auto moved = live->load_catalog_structure();
  ASSERT_TRUE(moved) << moved.error();
  // The structure read after USE covers `other`, and the sibling counts that database's table
  // exactly: 3 rows, not estimated.
  sibling->load_row_counts(*moved, never);
  ASSERT_EQ(moved->schemas.at(0).tables.size(), 1u);
  const CatalogRelation& elsewhere = moved->schemas.at(0).tables[0];
  EXPECT_EQ(elsewhere.name, "elsewhere");
  EXPECT_EQ(elsewhere.row_count, 3u);
  EXPECT_FALSE(elsewhere.row_count_estimated);
}

TEST_F(MysqlCatalogTest, CountThatOutlastsItsTimeLimitFallsBackToTheEstimate) {
  run_all({"CREATE TABLE before_locked (a INT)", "CREATE TABLE locked (a INT)",
           "CREATE TABLE after_locked (a INT)", "INSERT INTO before_locked VALUES (1)",
           "INSERT INTO locked VALUES (1), (2)", "INSERT INTO after_locked VALUES (1), (2), (3)",
           "CREATE VIEW locked_view AS SELECT a FROM after_locked"});
  // While another session holds the write lock, COUNT(*) on `locked` waits for it until the
  // server's time limit ends the statement; information_schema still has its estimate.
  auto holder = connect(profile_);
  ASSERT_TRUE(holder);
  // The lock is held only around load_catalog and released before any assertion can end the test.
  run_ok(*holder, "LOCK TABLES locked WRITE");
  auto catalog = connection_->load_catalog();
  run_ok(*holder, "UNLOCK TABLES");
  ASSERT_TRUE(catalog) << catalog.error();
  const std::vector<CatalogRelation>& tables = catalog->schemas.at(0).tables;
  // Tables come back in name order: after_locked, before_locked, locked, locked_view.
  ASSERT_EQ(tables.size(), 4u);
  const struct {
    const char* name;
    std::optional<std::uint64_t> rows;
    bool estimated;
  } cases[] = {
      {"after_locked", 3, false},
      {"before_locked", 1, false},
      {"locked", std::nullopt, true},  // the value is InnoDB's guess
      {"locked_view", std::nullopt, false},
  };
  for (std::size_t index = 0; index < tables.size(); ++index) {
    const auto& expected = cases[index];
    EXPECT_EQ(tables[index].name, expected.name);
    EXPECT_EQ(tables[index].row_count_estimated, expected.estimated) << expected.name;
    // For the locked table only the presence of the estimate is checked, not its value.
    if (expected.estimated) {
      EXPECT_TRUE(tables[index].row_count.has_value()) << expected.name;
    } else {
      EXPECT_EQ(tables[index].row_count, expected.rows) << expected.name;
    }
  }
  // tables[2] is `locked`; its columns are still read while the lock is held.
  EXPECT_EQ(tables[2].columns.size(), 1u);
}

TEST_F(MysqlCatalogTest, ProfileWithoutDatabaseGivesOneEmptySchemaNamedMysql) {
  ConnectionProfile profile = profile_;
  profile.database = "";
  // With no database in the profile, both loaders must agree on a single empty schema named
  // "mysql".
  Catalog catalog = load_both(profile);
  ASSERT_EQ(catalog.schemas.size(), 1u);
  EXPECT_EQ(catalog.schemas[0].name, "mysql");
  EXPECT_TRUE(catalog.schemas[0].tables.empty());
}

TEST_F(MysqlCatalogTest, RowCountsSurviveFailuresAtBatchBoundaries) {
  // More tables than one count batch holds, with failing counts on both sides of the
  // batch boundary and at both ends.
  constexpr int kBatch = static_cast<int>(mysql_detail::kRowCountBatch);
  // The failing tables sit at 0, kBatch−1, kBatch and kTables−1: both ends of the list and both
  // sides of the first batch boundary.
  constexpr int kTables = kBatch + 4;
  const std::vector<int> broken = {0, kBatch - 1, kBatch, kTables - 1};
  run_all({"CREATE TABLE merge_part (a INT) ENGINE=MyISAM"});
  for (int table = 0; table < kTables; ++table) {
    char name[16];
    // Zero-padded names such as t007 make name order equal numeric order, which the check below
    // relies on when it indexes tables[table].
    std::snprintf(name, sizeof name, "t%03d", table);
    bool is_broken = std::find(broken.begin(), broken.end(), table) != broken.end();
    if (is_broken) {
      run_ok(*connection_,
             std::string("CREATE TABLE ") + name + " (a INT) ENGINE=MERGE UNION=(merge_part)");
      continue;
    }
    run_ok(*connection_, std::string("CREATE TABLE ") + name + " (a INT) ENGINE=MyISAM");
    std::string insert = std::string("INSERT INTO ") + name + " VALUES (0)";
    // Together with the leading (0) this inserts table%4 rows. Table 7 gets (0),(1),(2), which is
    // 3 rows; when table%4 is 0 no insert runs.
    for (int row = 1; row < table % 4; ++row) {
      insert += ",(" + std::to_string(row) + ")";
    }
    if (table % 4 != 0) {
      run_ok(*connection_, insert);
    }
  }
  // Dropping the underlying table makes COUNT(*) fail on every MERGE table.
  run_all({"DROP TABLE merge_part"});

  auto catalog = connection_->load_catalog();
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->schemas.at(0).tables.size(), static_cast<std::size_t>(kTables));
  for (int table = 0; table < kTables; ++table) {
    const CatalogRelation& relation = catalog->schemas[0].tables[table];
    bool is_broken = std::find(broken.begin(), broken.end(), table) != broken.end();
    std::optional<std::uint64_t> expected;
    if (!is_broken) {
      // A working table must count exactly table%4 rows; a broken one must have no count.
      expected = static_cast<std::uint64_t>(table % 4);
    }
    EXPECT_EQ(relation.row_count, expected) << relation.name;
  }
  // The batches switched multi-statement support off again.
  auto multi = connection_->run("SELECT 1; SELECT 2");
  // Two statements in one call must be rejected once the load has finished.
  EXPECT_FALSE(multi);
}

}  // namespace
}  // namespace db_client
