/*
 * Tests the catalog's lookups and builders on small hand-made catalogs. Schema and relation
 * searches are exact and case-sensitive and return the first match in catalog order, and
 * first_table looks only at the first schema. append_relation groups relations by schema in
 * first-seen order, and add_index_column merges the rows of one index. Lookups return pointers
 * into the catalog, so expectations compare addresses.
 */
#include "model/catalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

CatalogRelation relation(std::string name, bool is_view = false) {
  CatalogRelation built;
  built.name = std::move(name);
  built.is_view = is_view;
  // Tables get a row count of 0; views leave row_count at its default.
  if (!is_view) {
    built.row_count = 0;
  }
  return built;
}

// Two schemas sharing a table name, a view listed before the tables (SQLite's order), and a
// schema made only of views.
Catalog sample_catalog() {
  Catalog catalog;
  catalog.schemas.push_back(
      {"public", {relation("v_top", true), relation("orders"), relation("users")}});
  catalog.schemas.push_back({"sales", {relation("orders"), relation("regions")}});
  catalog.schemas.push_back({"reports", {relation("v_sales", true)}});
  return catalog;
}

// "schema.relation" of a lookup answer, or "" when nothing was found.
std::string where(const std::optional<RelationRef>& found) {
  return found ? found->schema->name + "." + found->relation->name : std::string();
}

TEST(CatalogLookup, ExactNamesFirstMatchInCatalogOrder) {
  const Catalog catalog = sample_catalog();

  struct SchemaCase {
    const char* name;
    const CatalogSchema* expected;
  };
  // "Sales" and "" miss even though "sales" exists, so there is no case folding or empty-name
  // fallback.
  for (const SchemaCase& test_case : std::vector<SchemaCase>{
           {"public", &catalog.schemas[0]},
           {"sales", &catalog.schemas[1]},
           {"Sales", nullptr},
           {"", nullptr},
       }) {
    EXPECT_EQ(find_schema(catalog, test_case.name), test_case.expected) << test_case.name;
  }

  struct RelationCase {
    const char* schema;
    const char* relation;
    const CatalogRelation* expected;
  };
  // "sales"/"users" misses although public has users: the search stays inside the named schema.
  for (const RelationCase& test_case : std::vector<RelationCase>{
           {"public", "orders", &catalog.schemas[0].tables[1]},
           {"sales", "orders", &catalog.schemas[1].tables[0]},
           {"public", "v_top", &catalog.schemas[0].tables[0]},
           {"sales", "users", nullptr},
           {"public", "Orders", nullptr},
           {"nowhere", "orders", nullptr},
       }) {
    EXPECT_EQ(find_relation(catalog, test_case.schema, test_case.relation), test_case.expected)
        << test_case.schema << "." << test_case.relation;
  }

  struct ByNameCase {
    const char* relation;
    const char* expected;
  };
  // "orders" is in both public and sales; public comes first in schemas, so by-name lookup answers
  // public.orders.
  for (const ByNameCase& test_case : std::vector<ByNameCase>{
           {"orders", "public.orders"},
           {"regions", "sales.regions"},
           {"v_sales", "reports.v_sales"},
           {"ORDERS", ""},
           {"", ""},
       }) {
    EXPECT_EQ(where(find_relation_by_name(catalog, test_case.relation)), test_case.expected)
        << test_case.relation;
  }
}

TEST(CatalogLookup, FirstTableSkipsViewsOfTheFirstSchemaOnly) {
  struct Case {
    const char* name;
    Catalog catalog;
    const char* expected;
  };
  // In the first case v_top is skipped and orders is found. The last two cases return nothing even
  // though schema other or b holds a table: first_table never moves past schema 0.
  const std::vector<Case> cases = {
      {"view before tables", sample_catalog(), "public.orders"},
      {"no schema", Catalog{}, ""},
      {"first schema empty", Catalog{{{"empty", {}}, {"other", {relation("t")}}}}, ""},
      {"first schema only views",
       Catalog{{{"a", {relation("v1", true), relation("v2", true)}}, {"b", {relation("t")}}}}, ""},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(where(first_table(test_case.catalog)), test_case.expected) << test_case.name;
  }
}

TEST(CatalogBuilding, RelationsJoinTheirSchemaInLoadOrder) {
  Catalog catalog;
  append_relation(catalog, "public", relation("a"));
  append_relation(catalog, "sales", relation("b"));
  append_relation(catalog, "public", relation("c"));
  // "Public" differs in case from "public", so it opens a third schema instead of joining the
  // first.
  append_relation(catalog, "Public", relation("d"));

  ASSERT_EQ(catalog.schemas.size(), 3U);
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"public", {"a", "c"}}, {"sales", {"b"}}, {"Public", {"d"}}};
  for (std::size_t schema_index = 0; schema_index < expected.size(); ++schema_index) {
    const CatalogSchema& schema = catalog.schemas[schema_index];
    EXPECT_EQ(schema.name, expected[schema_index].first);
    std::vector<std::string> names;
    for (const CatalogRelation& table : schema.tables) {
      names.push_back(table.name);
    }
    // c joins public after b was added to sales, so relations keep load order within their schema
    // while schemas keep first-appearance order.
    EXPECT_EQ(names, expected[schema_index].second);
  }
}

TEST(CatalogBuilding, IndexRowsGroupByNameAndKeepFirstUniqueness) {
  std::vector<CatalogIndex> indexes;
  add_index_column(indexes, "users_email_key", "email", true);
  add_index_column(indexes, "orders_idx", "customer_id", false);
  add_index_column(indexes, "users_email_key", "tenant", false);
  // The second row of each index appends its column. Uniqueness comes from the first row, so
  // orders_idx stays non-unique despite placed_at's true, and users_email_key stays unique despite
  // tenant's false.
  add_index_column(indexes, "orders_idx", "placed_at", true);

  const std::vector<CatalogIndex> expected = {
      {"users_email_key", {"email", "tenant"}, true},
      {"orders_idx", {"customer_id", "placed_at"}, false},
  };
  EXPECT_EQ(indexes, expected);
}

}  // namespace
}  // namespace db_client
