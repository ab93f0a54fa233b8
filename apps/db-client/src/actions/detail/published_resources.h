// The published content in three consecutive parts, each with the search segment of its
// entries: the profiles; the active database's catalog; and the rest (current result,
// transaction, history, saved queries). Parts are immutable and shared, so a refresh can
// keep the catalog part while it rebuilds the other two.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/action_resources.h"
#include "doc/records.h"
#include "framework/ui/search_catalog.h"
#include "model/catalog.h"

namespace db_client::actions_detail {

// Resources held in full.
struct EagerPart {
  std::vector<ActionResource> resources;  // table order
  std::unordered_map<std::string, std::size_t> positions;  // id -> index in resources
  std::shared_ptr<const wexo_ui::SearchSegment> search;
};

// Where a catalog resource's content lives; the resource is made when it is looked up.
struct CatalogPlace {
  enum class Kind : std::uint8_t { Database, Schema, Relation, Column };
  Kind kind = Kind::Database;
  std::uint32_t schema = 0;
  std::uint32_t relation = 0;
  std::uint32_t column = 0;
};

struct CatalogPart {
  std::shared_ptr<const Catalog> catalog;
  std::string active_id;
  std::string database_label;
  // Every catalog resource has one search entry: the segment's documents, in table order,
  // hold the ids, and `places` maps each (a view of the document's key) to its content.
  std::shared_ptr<const wexo_ui::SearchSegment> search;
  std::unordered_map<std::string_view, CatalogPlace> places;

  ActionResource resource(std::string_view id, const CatalogPlace& place) const;
};

struct PublishedResources {
  std::shared_ptr<const EagerPart> profiles;
  std::shared_ptr<const CatalogPart> catalog;  // null while no profile is active
  std::shared_ptr<const EagerPart> rest;

  std::optional<ActionResource> find(std::string_view id) const;
  std::vector<std::string> ids() const;
  wexo_ui::SearchCatalog search_catalog() const;
};

// The active profile when its index is in range and the session is connected.
struct ActiveDatabase {
  std::string id;  // profile id text
  std::string label;  // database name, or "Connected database"
};

std::expected<std::shared_ptr<const EagerPart>, std::string> build_profiles_part(
    std::span<const ConnectionProfile> profiles, bool connection_mutations);

std::expected<std::shared_ptr<const CatalogPart>, std::string> build_catalog_part(
    std::shared_ptr<const Catalog> catalog, const ActiveDatabase& active);

struct RestInput {
  std::optional<ActiveDatabase> active;
  std::string saved_query_connection_id;  // the active index's id, or empty
  const QueryResult* query_result = nullptr;
  std::uint64_t result_generation = 0;
  std::span<const HistoryEntryInput> recent_queries;
  std::span<const SavedQuery> saved_queries;
};

std::expected<std::shared_ptr<const EagerPart>, std::string> build_rest_part(
    const RestInput& input);

// The catalog's content as the resources see it (names, kinds, column types); other
// catalog details do not change what is published.
bool same_published_catalog(const Catalog& left, const Catalog& right);

// What the refresh keeps between frames (UI thread only).
struct RefreshMemo {
  std::shared_ptr<const Catalog> catalog = std::make_shared<const Catalog>();
  std::uint64_t catalog_revision = 0;  // changes whenever `catalog` is replaced
  std::shared_ptr<const CatalogPart> catalog_part;  // the last one built, kept for reuse
};

}  // namespace db_client::actions_detail
