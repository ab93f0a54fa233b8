// The refresh keeps the catalog's resources and postings between frames. Whatever happened
// before, what it publishes must equal what a refresh from nothing publishes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "actions/action_resources.h"
#include "actions/detail/catalog_resources.h"
#include "doc/editor_text.h"
#include "resource_workspace.h"

namespace db_client {
namespace {

using testing_support::profile_with_id;
using testing_support::relation;
using testing_support::ResourceWorkspace;

constexpr const char* kQueryIds[] = {"16fd2706-8baf-433b-82eb-8c7fada847da",
                                     "6ba7b810-9dad-41d1-80b4-00c04fd430c8"};

// Compares the resource's fields one by one, and each action's payload encoded with one fixed
// argument, so actions that build their payload from the "value" text (rename) are compared with
// it filled in.
void expect_same_resource(const ActionResource& reused, const ActionResource& fresh) {
  EXPECT_EQ(reused.kind, fresh.kind);
  EXPECT_EQ(reused.label, fresh.label);
  ASSERT_EQ(reused.actions.size(), fresh.actions.size());
  const auto args = wexo_actions::ActionArgs{}.with_text("value", "renamed");
  for (std::size_t index = 0; index < fresh.actions.size(); ++index) {
    const auto& left = reused.actions[index];
    const auto& right = fresh.actions[index];
    EXPECT_EQ(left.name, right.name);
    EXPECT_EQ(left.label, right.label);
    EXPECT_EQ(left.execution, right.execution);
    EXPECT_EQ(left.destructive, right.destructive);
    // Only the presence of a parameter is compared, not its name or label.
    EXPECT_EQ(left.parameter.has_value(), right.parameter.has_value());
    EXPECT_EQ(left.encode(args), right.encode(args));
  }
}

// Compares, in order: the resource ids, each resource, the search statistics, every document by
// number, the gram and token lists, and the postings of each gram and token.
void expect_same_publication(const ActionResourceState& reused, const ActionResourceState& fresh) {
  const std::vector<std::string> ids = fresh.resource_ids();
  // ASSERT first: the lookups below call value() on the reused state for every one of fresh's ids.
  ASSERT_EQ(reused.resource_ids(), ids);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    expect_same_resource(reused.lookup(id).value(), fresh.lookup(id).value());
  }

  const wexo_ui::SearchCatalog left = reused.search_catalog();
  const wexo_ui::SearchCatalog right = fresh.search_catalog();
  // Stats compared with ASSERT, so the per-document loop is not reached when the catalogs already
  // differ in size.
  ASSERT_EQ(left.stats(), right.stats());
  for (std::size_t number = 0; number < right.document_count(); ++number) {
    EXPECT_EQ(left.document(number), right.document(number));
  }
  // Gram and token lists must match before their postings are compared one by one.
  ASSERT_EQ(left.grams(), right.grams());
  ASSERT_EQ(left.tokens(), right.tokens());
  for (const std::string& gram : right.grams()) {
    EXPECT_EQ(left.gram_postings(gram), right.gram_postings(gram));
  }
  for (const std::string& token : right.tokens()) {
    EXPECT_EQ(left.token_postings(token), right.token_postings(token));
  }
}

// Two profiles of different engines and no catalog; the test installs a random catalog right
// after.
ResourceWorkspace starting_workspace() {
  ResourceWorkspace workspace;
  ConnectionProfile a = profile_with_id("Music", Engine::Sqlite, "0f8fad5b-d9cb-469f-a165-70867728950e");
  a.file_path = ":memory:";
  a.database = "main";
  ConnectionProfile b =
      profile_with_id("Orders", Engine::Postgres, "7c9e6679-7425-40de-944b-e07fc1f90ae7");
  b.database = "shop";
  workspace.profiles = {a, b};
  return workspace;
}

// Names come from only 400 values while a catalog can hold up to 597 relations, so names repeat.
// Each relation has exactly two columns, and one in four is a view.
CatalogRelation random_relation(std::mt19937& random) {
  // Few distinct names, so catalogs also hold repeated relation names.
  return relation("table" + std::to_string(random() % 400),
                  {{"id", "INTEGER"}, {"name", random() % 2 ? "TEXT" : "VARCHAR"}},
                  random() % 4 == 0);
}

// Up to a few hundred relations: enough for the catalog to span several chunks.
Catalog random_catalog(std::mt19937& random) {
  Catalog catalog;
  // One to three schemas of 0 to 199 tables each; a schema may be empty.
  const int schema_count = 1 + static_cast<int>(random() % 3);
  for (int schema = 0; schema < schema_count; ++schema) {
    CatalogSchema made{"schema" + std::to_string(schema), {}};
    const int table_count = static_cast<int>(random() % 200);
    for (int table = 0; table < table_count; ++table) {
      made.tables.push_back(random_relation(random));
    }
    catalog.schemas.push_back(std::move(made));
  }
  return catalog;
}

// A small change, as a DDL statement followed by a catalog reload makes.
void alter_catalog(Catalog& catalog, std::mt19937& random) {
  // Requires at least one schema, since the modulo by size would divide by zero; both callers
  // check that first.
  CatalogSchema& schema = catalog.schemas[random() % catalog.schemas.size()];
  // An empty schema always takes the insert, because the other changes need an existing table. The
  // insert position ranges over 0..size, the end included.
  if (schema.tables.empty() || random() % 4 == 0) {
    schema.tables.insert(schema.tables.begin() + static_cast<std::ptrdiff_t>(
                                                     random() % (schema.tables.size() + 1)),
                         random_relation(random));
    return;
  }
  const std::size_t index = random() % schema.tables.size();
  switch (random() % 4) {
    case 0:
      schema.tables.erase(schema.tables.begin() + static_cast<std::ptrdiff_t>(index));
      break;
    case 1:
      // columns[0] always exists: relations are only ever made with their two columns, and a
      // column is never removed.
      schema.tables[index].columns[0].type_name = "BIGINT" + std::to_string(random() % 3);
      break;
    case 2:
      schema.tables[index].is_view = !schema.tables[index].is_view;
      break;
    default:
      schema.tables[index].columns.push_back(relation("x", {{"added", "TEXT"}}).columns[0]);
      break;
  }
}

// One random change of what the refresh reads.
void random_step(ResourceWorkspace& workspace, std::mt19937& random, std::uint64_t& generation) {
  // Eleven outcomes, with cases 0 and 1 both typing a letter, so editor edits come twice as often
  // as any other step.
  switch (random() % 11) {
    case 0:
    case 1:
      write_editor_text(workspace.document,
                        read_editor_text(workspace.document) + static_cast<char>('a' + random() % 26));
      break;
    case 2: {
      // Both queries are picked from two fixed ids, so saving replaces and removing hits existing
      // queries as well as absent ones; the removal's result is discarded.
      const char* id = kQueryIds[random() % 2];
      if (random() % 3 == 0) {
        (void)apply_db_action(workspace.document, remove_query_action(*ProfileId::parse(id)));
      } else {
        workspace.save_query(id, "query " + std::to_string(random() % 4), "SELECT 1");
      }
      break;
    }
    case 3: {  // a statement ran on the active profile
      // Case 7 can set active_profile to 2, which names no profile; nothing is run then.
      if (workspace.active_profile >= workspace.profiles.size() || !workspace.connected) {
        break;
      }
      // Each run gets a new generation, so every result id and history entry is distinct.
      ++generation;
      workspace.result_generation = generation;
      workspace.query_result = random() % 2 ? testing_support::rows_result(random() % 3)
                                            : testing_support::update_result(random() % 3);
      // Drops the oldest entry first, keeping the history at no more than 20.
      if (workspace.history.size() >= 20) {
        workspace.history.erase(workspace.history.begin());
      }
      workspace.add_history(workspace.profiles[workspace.active_profile].id, generation,
                            std::to_string(generation) + " rows");
      break;
    }
    case 4:
      // One in four, or when the catalog is empty, the catalog is replaced whole, since
      // alter_catalog needs a schema.
      if (random() % 4 == 0 || workspace.catalog.schemas.empty()) {
        workspace.catalog = random_catalog(random);
      } else {
        alter_catalog(workspace.catalog, random);
      }
      break;
    case 5:  // the same catalog loaded again, with different row counts
      if (!workspace.catalog.schemas.empty() && !workspace.catalog.schemas[0].tables.empty()) {
        workspace.catalog.schemas[0].tables[0].row_count = random() % 100;
      }
      break;
    case 6:
      // Keeps the active profile's own flag in step with the workspace's, when the index names a
      // profile.
      workspace.connected = !workspace.connected;
      if (workspace.active_profile < workspace.profiles.size()) {
        workspace.profiles[workspace.active_profile].connected = workspace.connected;
      }
      break;
    case 7:
      // Picks 0 to 2, where 2 leaves no active profile.
      workspace.active_profile = random() % 3;
      break;
    case 8: {
      ConnectionProfile& profile = workspace.profiles[random() % 2];
      if (random() % 2) {
        profile.name += "x";
      } else {
        // The database may become empty.
        profile.database = random() % 2 ? "" : "db" + std::to_string(random() % 3);
      }
      break;
    }
    case 9:
      workspace.connection_mutations = !workspace.connection_mutations;
      break;
    default:  // reconnecting: the catalog is gone until it loads again
      workspace.catalog = Catalog{};
      break;
  }
}

// For five seeds, 150 random steps each: the long-lived state is refreshed every frame, and a
// state built from nothing on the same input must publish exactly the same.
TEST(ActionResourcesReuse, RandomFramesPublishWhatAFullRebuildPublishes) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    ResourceWorkspace workspace = starting_workspace();
    workspace.catalog = random_catalog(random);
    std::uint64_t generation = 0;
    ActionResourceState reused;
    for (int step = 0; step < 150; ++step) {
      random_step(workspace, random, generation);
      // Catalog changes are the part that reuse touches: make them frequent.
      if (random() % 2 == 0 && !workspace.catalog.schemas.empty()) {
        alter_catalog(workspace.catalog, random);
      }
      ASSERT_TRUE(refresh_action_resources(reused, workspace.input()).has_value());
      ActionResourceState fresh;
      ASSERT_TRUE(refresh_action_resources(fresh, workspace.input()).has_value());
      // Set after the refreshes, so only comparison failures name the step.
      SCOPED_TRACE("step " + std::to_string(step));
      expect_same_publication(reused, fresh);
      // Ends the whole test at the first failing step; later steps would only repeat the
      // divergence.
      if (testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

// 2000 tables span more than 10 chunks. A change to one table's column must rebuild just the chunk
// holding it, while a new database label must rebuild them all.
TEST(CatalogChunks, AOneTableChangeRebuildsOnlyItsChunk) {
  Catalog catalog;
  catalog.schemas.push_back(CatalogSchema{"public", {}});
  for (int table = 0; table < 2000; ++table) {
    catalog.schemas[0].tables.push_back(
        relation("table_" + std::to_string(table), {{"id", "integer"}, {"note", "text"}}));
  }
  const actions_detail::ActiveDatabase active{"0f8fad5b-d9cb-469f-a165-70867728950e", "shop"};
  // nullptr: no earlier part to reuse.
  const auto first = actions_detail::build_catalog_part(catalog, active, nullptr);
  ASSERT_TRUE(first.has_value());
  ASSERT_GT((*first)->chunks.size(), 10u);
  EXPECT_TRUE(actions_detail::catalog_part_matches(**first, catalog, active));

  // A single column type deep inside the catalog, so it falls in one chunk among many.
  catalog.schemas[0].tables[1234].columns[1].type_name = "varchar";
  EXPECT_FALSE(actions_detail::catalog_part_matches(**first, catalog, active));
  // The first part is passed as the source of reusable chunks.
  const auto second = actions_detail::build_catalog_part(catalog, active, first->get());
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ((*second)->chunks.size(), (*first)->chunks.size());
  std::size_t rebuilt = 0;
  for (std::size_t index = 0; index < (*second)->chunks.size(); ++index) {
    // A chunk counts as rebuilt when it compares unequal to the chunk at the same index in the
    // earlier part.
    rebuilt += (*second)->chunks[index] != (*first)->chunks[index] ? 1 : 0;
  }
  EXPECT_EQ(rebuilt, 1u);

  // Another database label changes every schema's subtitle: nothing is reused.
  const actions_detail::ActiveDatabase relabelled{active.id, "shop2"};
  const auto third = actions_detail::build_catalog_part(catalog, relabelled, second->get());
  ASSERT_TRUE(third.has_value());
  for (std::size_t index = 0; index < (*third)->chunks.size(); ++index) {
    EXPECT_NE((*third)->chunks[index], (*second)->chunks[index]);
  }
}

}  // namespace
}  // namespace db_client
