// The published content in three consecutive parts, each with the search segments of its
// entries: the profiles; the active database's catalog (catalog_resources.h); and the rest
// (current result, transaction, history, saved queries). Parts are immutable and shared, so
// a refresh can keep the catalog part, or most of it, while it rebuilds the other two.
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
#include "actions/detail/catalog_resources.h"
#include "doc/records.h"
#include "framework/ui/search_catalog.h"

namespace db_client::actions_detail {

// Resources held in full.
struct EagerPart {
  std::vector<ActionResource> resources;  // table order
  std::unordered_map<std::string, std::size_t> positions;  // id -> index in resources
  std::shared_ptr<const wexo_ui::SearchSegment> search;
};

struct PublishedResources {
  std::shared_ptr<const EagerPart> profiles;
  std::shared_ptr<const CatalogPart> catalog;  // null while no profile is active
  std::shared_ptr<const EagerPart> rest;

  std::optional<ActionResource> find(std::string_view id) const;
  std::vector<std::string> ids() const;
  wexo_ui::SearchCatalog search_catalog() const;
};

std::expected<std::shared_ptr<const EagerPart>, std::string> build_profiles_part(
    std::span<const ConnectionProfile> profiles, bool connection_mutations);

struct RestInput {
  std::optional<ActiveDatabase> active;
  std::string saved_query_connection_id;  // the active index's id, or empty
  const QueryResult* query_result = nullptr;
  std::uint64_t result_generation = 0;
  bool query_running = false;
  std::string_view pending_changes;  // as ActionResourceInput's
  std::span<const HistoryEntryInput> recent_queries;
  std::span<const SavedQuery> saved_queries;
  bool editor_has_text = false;  // "Save current query" is offered
  std::span<const std::string> workspace_problems;
};

std::expected<std::shared_ptr<const EagerPart>, std::string> build_rest_part(
    const RestInput& input);

// What the refresh keeps between frames (UI thread only).
struct RefreshMemo {
  // The last catalog part built (published or not), reused while it matches.
  std::shared_ptr<const CatalogPart> catalog_part;
  std::uint64_t catalog_revision = 0;  // changes whenever `catalog_part` is replaced
};

}  // namespace db_client::actions_detail
