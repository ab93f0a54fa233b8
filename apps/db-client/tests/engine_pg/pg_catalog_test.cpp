// PgConnection::load_catalog against the real server, checked against the per-relation
// reference loader on a fixture with several schemas, views, a foreign table, composite keys,
// expression indexes and names with quotes; as the owner and as a role with few privileges.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "pg_test_server.h"
#include "reference_catalog.h"

namespace db_client {
namespace {

using testing::run_or_fail;
using testing::ScratchDatabase;

constexpr const char* kFixture[] = {
    "CREATE SCHEMA sales",
    "CREATE SCHEMA \"Odd \"\"Schema\"\"\"",
    "CREATE TABLE public.customers (id serial PRIMARY KEY, email text NOT NULL, "
    "name varchar(40) DEFAULT 'anonymous', created timestamptz DEFAULT now(), "
    "score numeric(8, 2), tags text[])",
    "CREATE INDEX customers_lower_email_id ON public.customers (lower(email), id)",
    "CREATE UNIQUE INDEX customers_email_key ON public.customers (email)",
    "CREATE TABLE public.\"we\"\"ird\" (\"co\"\"l\" int PRIMARY KEY, "
    "customer int REFERENCES public.customers (id))",
    "CREATE TABLE sales.customers (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "region text)",
    "CREATE TABLE sales.orders (region int, number int, "
    "customer int REFERENCES public.customers (id), amount numeric(10, 2), "
    "PRIMARY KEY (region, number))",
    "CREATE TABLE sales.order_lines (region int, number int, line int, item text, "
    "PRIMARY KEY (region, number, line), CONSTRAINT order_lines_order_fk "
    "FOREIGN KEY (region, number) REFERENCES sales.orders (region, number))",
    "CREATE INDEX order_lines_item ON sales.order_lines (item) INCLUDE (line)",
    "CREATE VIEW sales.big_orders AS SELECT region, number FROM sales.orders WHERE amount > 100",
    "CREATE SERVER files FOREIGN DATA WRAPPER file_fdw",
    "CREATE FOREIGN TABLE sales.versions (v text) SERVER files OPTIONS (filename 'PG_VERSION')",
    "CREATE TYPE sales.mood AS ENUM ('sad', 'ok')",
    "CREATE DOMAIN sales.positive AS int NOT NULL CHECK (VALUE > 0)",
    "CREATE DOMAIN sales.labels AS text[]",
    "CREATE TABLE sales.kinds (p sales.positive, l sales.labels, m sales.mood, "
    "ms sales.mood[], v varchar(20) DEFAULT 'x'::text, d timestamp(3) with time zone, "
    "n numeric(12, 4), i interval, b bytea)",
    "CREATE TABLE \"Odd \"\"Schema\"\"\".t (a int, b text GENERATED ALWAYS AS (a::text) STORED)",
    "INSERT INTO public.customers (email) SELECT 'c' || g || '@x' FROM generate_series(1, 5) g",
    "INSERT INTO sales.orders VALUES (1, 1, 1, 150), (1, 2, 2, 50)",
    "INSERT INTO sales.order_lines VALUES (1, 1, 1, 'a'), (1, 1, 2, 'b'), (1, 2, 1, 'c')",
};

// One line per fact, so a mismatch shows as a readable difference.
std::string dump(const Catalog& catalog) {
  // Facts are written in the order of the catalog's own vectors, so a difference in the order of
  // schemas, relations, columns or indexes shows up as a difference in the text as well.
  std::ostringstream out;
  for (const auto& schema : catalog.schemas) {
    for (const auto& relation : schema.tables) {
      out << schema.name << "." << relation.name << (relation.is_view ? " view" : " table")
          << " rows=" << (relation.row_count ? std::to_string(*relation.row_count) : "none")
          << "\n";
      for (const auto& column : relation.columns) {
        out << "  column " << column.name << " " << column.type_name
            << " default=" << column.default_value.value_or("none")
            << (column.not_null ? " not_null" : "") << (column.primary_key ? " pk" : "")
            << " kind=" << static_cast<int>(column.kind) << "\n";
      }
      for (const auto& key : relation.foreign_keys) {
        out << "  fk " << key.column << " -> " << key.ref_table << "." << key.ref_column << "\n";
      }
      for (const auto& index : relation.indexes) {
        out << "  index " << index.name << (index.unique ? " unique" : "") << " (";
        for (const auto& column : index.columns) {
          out << column << " ";
        }
        out << ")\n";
      }
    }
  }
  return out.str();
}

// The reference foreign key statement has no ORDER BY: compare foreign keys as sets.
void sort_foreign_keys(Catalog& catalog) {
  for (auto& schema : catalog.schemas) {
    for (auto& relation : schema.tables) {
      // Sorting by the tuple orders keys by column, then referenced table, then referenced column,
      // so {"number", "orders", "region"} sorts before {"region", "orders", "number"}.
      std::ranges::sort(relation.foreign_keys, {}, [](const CatalogForeignKey& key) {
        return std::tie(key.column, key.ref_table, key.ref_column);
      });
    }
  }
}

// find_relation returns a const pointer; the catalog passed here is non-const, and the cast lets
// the reference's foreign keys be rewritten before comparing.
CatalogRelation* relation_in(Catalog& catalog, std::string_view schema, std::string_view name) {
  return const_cast<CatalogRelation*>(find_relation(catalog, schema, name));
}

// Loads both catalogs as `profile`; checks the composite key mend on sales.order_lines and
// that everything else is equal. Returns the engine's catalog.
Catalog expect_matches_reference(const ConnectionProfile& profile) {
  // On a failed open the helper returns an empty catalog, so the caller's ASSERT_NE on a found
  // relation is what stops the test.
  auto connection = PgConnection::open(profile);
  EXPECT_TRUE(connection.has_value()) << connection.error();
  if (!connection) {
    return {};
  }
  // Both loaders run with the same profile, so they see with the same role's privileges.
  auto fast = connection->load_catalog();
  auto reference = testing::load_reference_catalog(profile);
  EXPECT_TRUE(fast.has_value()) << fast.error();
  EXPECT_TRUE(reference.has_value()) << reference.error();
  // gtest's ASSERT macros need a void function, so this value-returning helper checks with EXPECT
  // and returns early by hand.
  if (!fast || !reference) {
    return {};
  }
  // Sorting both sides first lets the literal vectors below, written in the same sorted order, be
  // compared with operator==.
  sort_foreign_keys(*fast);
  sort_foreign_keys(*reference);
  auto* fast_lines = relation_in(*fast, "sales", "order_lines");
  auto* reference_lines = relation_in(*reference, "sales", "order_lines");
  // Both loaders must agree on whether sales.order_lines is visible at all.
  EXPECT_EQ(fast_lines == nullptr, reference_lines == nullptr);
  // When the reference lists no foreign keys there is nothing to mend, and the comparisons below
  // judge the relation as it is.
  if (fast_lines != nullptr && reference_lines != nullptr &&
      !reference_lines->foreign_keys.empty()) {
    // The reference pairs every referencing column with every referenced one; the engine
    // pairs them by position in the key.
    const std::vector<CatalogForeignKey> crossed = {{"number", "orders", "number"},
                                                    {"number", "orders", "region"},
                                                    {"region", "orders", "number"},
                                                    {"region", "orders", "region"}};
    const std::vector<CatalogForeignKey> paired = {{"number", "orders", "number"},
                                                   {"region", "orders", "region"}};
    EXPECT_EQ(reference_lines->foreign_keys, crossed);
    EXPECT_EQ(fast_lines->foreign_keys, paired);
    // After both forms are checked, the reference is given the engine's pairing so that the full
    // comparison only judges everything else.
    reference_lines->foreign_keys = paired;
  }
  // The text comparison comes first for a readable difference; the equality below also covers
  // fields dump leaves out, such as row_count_estimated.
  EXPECT_EQ(dump(*fast), dump(*reference));
  EXPECT_EQ(*fast, *reference);
  return std::move(*fast);
}

TEST(PgCatalogTest, MatchesTheReferenceLoader) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  {
    // The owner connection lives only in this block, so it is closed before either catalog is
    // loaded.
    DBC_OPEN_PG(owner, scratch.profile());
    for (const char* statement : kFixture) {
      run_or_fail(owner, statement);
    }
  }
  const Catalog catalog = expect_matches_reference(scratch.profile());

  std::vector<std::string> schema_names;
  for (const auto& schema : catalog.schemas) {
    schema_names.push_back(schema.name);
  }
  // Names are the stored names, with the doubled quotes of the fixture undone, in byte order: "O"
  // sorts before "p".
  EXPECT_EQ(schema_names, (std::vector<std::string>{"Odd \"Schema\"", "public", "sales"}));
  const auto* customers = find_relation(catalog, "public", "customers");
  ASSERT_NE(customers, nullptr);
  // Five rows from generate_series(1, 5); the count is exact, not an estimate.
  EXPECT_EQ(customers->row_count, 5u);
  const auto expression_index =
      std::ranges::find(customers->indexes, "customers_lower_email_id", &CatalogIndex::name);
  ASSERT_NE(expression_index, customers->indexes.end());
  // Of the key (lower(email), id) only the plain column is listed; the expression gives no column
  // name.
  EXPECT_EQ(expression_index->columns, std::vector<std::string>{"id"});
  // sales.customers is a separate relation from public.customers, despite the shared name.
  EXPECT_NE(find_relation(catalog, "sales", "customers"), nullptr);
  const auto* view = find_relation(catalog, "sales", "big_orders");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->is_view);
  // A view is listed but never counted.
  EXPECT_FALSE(view->row_count.has_value());
  const auto* foreign = find_relation(catalog, "sales", "versions");
  ASSERT_NE(foreign, nullptr);
  EXPECT_FALSE(foreign->is_view);
  // The foreign table is counted through its wrapper; the test expects the one row the file gives.
  EXPECT_EQ(foreign->row_count, 1u);
  const auto* quoted = find_relation(catalog, "public", "we\"ird");
  ASSERT_NE(quoted, nullptr);
  // The quoted table was readable and empty, so it is counted as 0, not left without a count.
  EXPECT_EQ(quoted->row_count, 0u);
  ASSERT_FALSE(quoted->columns.empty());
  EXPECT_TRUE(quoted->columns[0].primary_key);
}

// information_schema shows a role only what it has privileges on; the engine's loader must
// show the same, and a table the role may not read is listed without a row count.
TEST(PgCatalogTest, ShowsWhatALesserRoleMaySee) {
  DBC_REQUIRE_PG_SERVER(server);
  // The lesser role is configured outside the test; without it the test fails instead of being
  // skipped.
  const auto tls_only = testing::tls_only_profile();
  ASSERT_TRUE(tls_only.has_value()) << "DBC_PG_TLS_USER and DBC_PG_TLS_PASSWORD are not set";
  ScratchDatabase scratch(server);
  {
    DBC_OPEN_PG(owner, scratch.profile());
    for (const char* statement : kFixture) {
      run_or_fail(owner, statement);
    }
    const std::string role = tls_only->user;
    // sales.secret gets only INSERT, so the role may see that it exists but may not read it;
    // sales.orders and sales.order_lines get SELECT, and nothing is granted on public.customers.
    run_or_fail(owner, "CREATE TABLE sales.secret (id int PRIMARY KEY, note text)");
    run_or_fail(owner, "GRANT USAGE ON SCHEMA sales TO " + role);
    run_or_fail(owner, "GRANT INSERT ON sales.secret TO " + role);
    run_or_fail(owner, "GRANT SELECT ON sales.orders, sales.order_lines TO " + role);
    run_or_fail(owner, "GRANT UPDATE (item) ON sales.order_lines TO " + role);
  }
  // The lesser role's credentials, pointed at the owner's scratch database.
  ConnectionProfile lesser = *tls_only;
  lesser.database = scratch.profile().database;
  const Catalog catalog = expect_matches_reference(lesser);
  const auto* secret = find_relation(catalog, "sales", "secret");
  ASSERT_NE(secret, nullptr);
  // Listed because of the INSERT grant, but with no count, since SELECT was not granted.
  EXPECT_FALSE(secret->row_count.has_value());
  const auto* orders = find_relation(catalog, "sales", "orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->row_count, 2u);
  // Without any privilege on it, public.customers is not listed at all.
  EXPECT_EQ(find_relation(catalog, "public", "customers"), nullptr);
}

// A count that cannot finish in time (the table is locked by another session) falls back to
// the server's estimate, marked as one, where pg_class has it (after ANALYZE) and is left out
// where it has none; a view never gets a count. The session's statement_timeout is what it
// was before.
TEST(PgCatalogTest, CountThatTakesTooLongFallsBackToTheEstimate) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  DBC_OPEN_PG(owner, scratch.profile());
  // locked has no statistics and must end with no count; locked_analyzed has statistics of 3 rows;
  // open_table's statistics say 2 while it holds 3, telling a real count from the estimate.
  for (const char* statement : {
           "CREATE TABLE locked (id int)",
           "CREATE TABLE locked_analyzed (id int)",
           "INSERT INTO locked_analyzed SELECT generate_series(1, 3)",
           "ANALYZE locked_analyzed",
           "CREATE TABLE open_table (id int)",
           "INSERT INTO open_table VALUES (1), (2)",
           "ANALYZE open_table",
           "INSERT INTO open_table VALUES (3)",
           "CREATE VIEW open_view AS SELECT id FROM open_table",
       }) {
    run_or_fail(owner, statement);
  }
  DBC_OPEN_PG(locker, scratch.profile());
  run_or_fail(locker, "BEGIN");
  // ACCESS EXCLUSIVE blocks even reads, so counting either table waits until the loader gives up
  // on it.
  run_or_fail(locker, "LOCK TABLE locked, locked_analyzed IN ACCESS EXCLUSIVE MODE");

  // A long session timeout that must not govern the counts, and that must still be in force after
  // the load.
  run_or_fail(owner, "SET statement_timeout = '5min'");
  const auto catalog = owner.load_catalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  const struct {
    const char* name;
    std::optional<std::uint64_t> rows;
    bool estimated;
  } cases[] = {
      {"locked", std::nullopt, false},
      {"locked_analyzed", 3, true},
      {"open_table", 3, false},  // counted, not the statistics' 2
      {"open_view", std::nullopt, false},
  };
  for (const auto& test_case : cases) {
    const auto* relation = find_relation(*catalog, "public", test_case.name);
    ASSERT_NE(relation, nullptr) << test_case.name;
    EXPECT_EQ(relation->row_count, test_case.rows) << test_case.name;
    EXPECT_EQ(relation->row_count_estimated, test_case.estimated) << test_case.name;
  }
  const QueryResult timeout = run_or_fail(owner, "SHOW statement_timeout");
  ASSERT_EQ(timeout.rows.size(), 1u);
  // The load left the session's statement_timeout as the owner set it.
  EXPECT_EQ(timeout.rows[0][0], CellValue("5min"));
  // Ends the locker's transaction, which releases both locks.
  run_or_fail(locker, "ROLLBACK");
}

// Inside the user's transaction block a count that fails (here: it times out on a table
// another session has locked) must neither abort the user's transaction nor the load: the
// user's uncommitted row is counted, and COMMIT keeps it.
TEST(PgCatalogTest, CountThatFailsInsideATransactionKeepsTheTransaction) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  DBC_OPEN_PG(owner, scratch.profile());
  run_or_fail(owner, "CREATE TABLE locked (id int)");
  run_or_fail(owner, "CREATE TABLE kept (id int)");
  DBC_OPEN_PG(locker, scratch.profile());
  run_or_fail(locker, "BEGIN");
  run_or_fail(locker, "LOCK TABLE locked IN ACCESS EXCLUSIVE MODE");

  struct Case {
    const char* label;
    std::vector<const char*> opening;
  };
  const Case cases[] = {
      {"transaction block", {"BEGIN"}},
      {"repeatable read", {"BEGIN ISOLATION LEVEL REPEATABLE READ"}},
      {"user savepoint of the same name", {"BEGIN", "SAVEPOINT dbc_row_count"}},
  };
  // Each case commits its row, so the count grows across cases: the third case expects 3 rows in
  // kept.
  std::uint64_t rows = 0;
  for (const auto& test_case : cases) {
    for (const char* statement : test_case.opening) {
      run_or_fail(owner, statement);
    }
    run_or_fail(owner, "INSERT INTO kept VALUES (1)");
    ++rows;
    const auto catalog = owner.load_catalog();
    ASSERT_TRUE(catalog.has_value()) << test_case.label << ": " << catalog.error();
    const auto* locked = find_relation(*catalog, "public", "locked");
    ASSERT_NE(locked, nullptr) << test_case.label;
    // The count of the locked table failed and, with no statistics, it has no count.
    EXPECT_FALSE(locked->row_count.has_value()) << test_case.label;
    const auto* kept = find_relation(*catalog, "public", "kept");
    ASSERT_NE(kept, nullptr) << test_case.label;
    EXPECT_EQ(kept->row_count, rows) << test_case.label;
    // COMMIT only keeps the row if the failed count left the transaction intact; the count that
    // follows checks that the row is stored.
    run_or_fail(owner, "COMMIT");
    const QueryResult committed = run_or_fail(owner, "SELECT COUNT(*) FROM kept");
    ASSERT_EQ(committed.rows.size(), 1u) << test_case.label;
    EXPECT_EQ(committed.rows[0][0], CellValue(static_cast<std::int64_t>(rows))) << test_case.label;
  }
  // Releases the locker's lock once all cases are done.
  run_or_fail(locker, "ROLLBACK");
}

}  // namespace
}  // namespace db_client
