// The workspace's published resources: saved connections, the active database with its
// schemas, tables, views and columns, the current result, the transaction, the local query
// history and the saved queries, each with its actions and (most) with a search entry; and
// the search entries of the workspace's own commands (workspace_resource.h).
//
// Threads: `refresh_action_resources` runs on the UI thread, once per frame. The published
// content (key, error, resources, search index) sits behind the state's reader-writer lock:
// the refresh builds new content without the lock and swaps it in under the write lock;
// lookups and the command search read under the read lock from any thread.
//
// Per-frame cost: the refresh first builds its key; an unchanged key ends it. A changed key
// rebuilds everything except the catalog's resources and search postings, which are kept
// while the catalog, the active profile and its database label stay the same. The content
// published is exactly what a rebuild from nothing gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action_spec.h"
#include "framework/actions/resource.h"
#include "framework/crdt/document.h"
#include "framework/ui/search_catalog.h"
#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/query_result.h"

namespace db_client {

inline constexpr std::string_view kDatabaseSearchSource = "Database";
inline constexpr std::string_view kSearchRefreshFailedPrefix =
    "Database search index refresh failed: ";

// The framework's published resource: id, kind ("database.table", ...), label, actions.
using ActionResource = wexo_actions::Resource;

// One entry of the local query history, as the workspace holds it.
struct HistoryEntryInput {
  ProfileId connection_id;
  std::uint64_t generation = 0;
  std::string_view summary;
  std::string_view sql;  // what it ran; marks its "run" destructive when the SQL is
};

// What the refresh reads of the workspace, filled by the frame sync every frame. Pointers
// and views must stay valid for the call only.
struct ActionResourceInput {
  crdt::Document* document = nullptr;  // heads and saved queries; never null
  std::span<const ConnectionProfile> profiles;
  std::size_t active_profile = 0;  // out of range: no profile is active
  bool connected = false;          // the session's connected flag
  const Catalog* catalog = nullptr;  // never null; empty while nothing is connected
  const QueryResult* query_result = nullptr;  // the current query result, or none
  std::uint64_t result_generation = 0;
  bool query_running = false;  // a statement of the user's is running
  // The Data tab's pending changes ("2 pending changes on main.pets"); empty while there are
  // none (or while they are being applied). Apply and Discard are offered while it is not.
  std::string_view pending_changes;
  std::span<const HistoryEntryInput> recent_queries;  // oldest first, every profile
  bool connection_mutations = true;  // false in the sample workspace (fixture mode)
  // Problems found in the workspace folder's files since the window opened, oldest first,
  // each "file: what happened and what was kept"; the list only grows.
  std::span<const std::string> workspace_problems;
};

namespace actions_detail {
struct PublishedResources;
struct RefreshMemo;
}  // namespace actions_detail

class ActionResourceState {
 public:
  ActionResourceState();
  ~ActionResourceState();
  ActionResourceState(const ActionResourceState&) = delete;
  ActionResourceState& operator=(const ActionResourceState&) = delete;

  // Reads, from any thread.
  // A copy of the resource published under `id`; none for an unknown id. The workspace
  // resource "database" is the workspace's own and is not published here.
  std::optional<ActionResource> lookup(std::string_view id) const;
  // Every published id, in table order.
  std::vector<std::string> resource_ids() const;
  std::optional<std::string> resource_key() const;
  std::optional<std::string> last_refresh_error() const;
  // "Database" once a refresh succeeded; none before.
  std::optional<std::string> source_label() const;
  // The current search index (a cheap copy); empty before the first successful refresh.
  wexo_ui::SearchCatalog search_catalog() const;

 private:
  friend std::expected<void, std::string> refresh_action_resources(
      ActionResourceState& state, const ActionResourceInput& input);

  mutable std::shared_mutex mutex_;
  std::optional<std::string> resource_key_;
  std::optional<std::string> last_refresh_error_;
  std::shared_ptr<const actions_detail::PublishedResources> published_;
  std::optional<std::string> source_label_;
  wexo_ui::SearchCatalog search_catalog_;

  // What the refresh keeps between frames to do less; touched only by the refreshing
  // (UI) thread, never under the lock.
  std::unique_ptr<actions_detail::RefreshMemo> memo_;
};

// Publishes what `input` describes. Unchanged since the last successful refresh: nothing
// is rebuilt. A search index that cannot be built keeps everything published before and
// answers "Database search index refresh failed: " + the index's error (also kept as the
// last refresh error); the next call tries again. UI thread only.
std::expected<void, std::string> refresh_action_resources(ActionResourceState& state,
                                                          const ActionResourceInput& input);

}  // namespace db_client
