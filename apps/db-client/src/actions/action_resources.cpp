/*
 * Serves the published action resources and keeps them current. `refresh_action_resources` works
 * out the active database, brings the memo's catalog part up to date, and builds a text key from
 * everything that feeds the resources. If that key matches the last successful publish, it stops
 * there. Otherwise it builds a new `PublishedResources` and search catalog outside the lock, then
 * swaps all of them in together under the write lock. A failure records a prefixed error and
 * leaves the earlier content in place. Readers take the read lock only long enough to copy a field
 * or the shared pointer.
 */
#include "actions/action_resources.h"

#include <mutex>
#include <utility>

#include "actions/detail/published_resources.h"
#include "doc/editor_text.h"
#include "doc/records.h"
#include "model/profile_subtitle.h"

namespace db_client {
namespace {

using actions_detail::ActiveDatabase;
using actions_detail::PublishedResources;
using actions_detail::RefreshMemo;

std::string_view flag(bool value) { return value ? "true" : "false"; }

// No database is active when the active index is out of range or the session is not connected. A
// profile with an empty database name gets the label "Connected database".
std::optional<ActiveDatabase> active_database(const ActionResourceInput& input) {
  if (input.active_profile >= input.profiles.size() || !input.connected) {
    return std::nullopt;
  }
  const ConnectionProfile& profile = input.profiles[input.active_profile];
  return ActiveDatabase{
      .id = profile.id.to_string(),
      .label = profile.database.empty() ? std::string("Connected database") : profile.database};
}

// The catalog stands in the key as a revision number that changes whenever its published
// content does (checked by comparison every frame), so the key stays short.
std::string resource_key(const ActionResourceInput& input,
                         std::span<const SavedQuery> saved_queries,
                         std::uint64_t catalog_revision) {
  // The key starts with the document heads, so any document change alters the key. That includes
  // saved queries and the editor text, which `editor_has_text` is later derived from.
  std::string key = "heads:";
  for (const crdt::ChangeHash& head : input.document->heads()) {
    key += head.to_hex();
    key += ',';
  }
  // The active profile's database name labels the database resource; a SQLite profile's
  // subtitle does not show it, so it is named here.
  key += "\nactive:";
  // With no active profile the key says "none", but the connected flag is still appended, so both
  // cases stay distinct.
  if (input.active_profile < input.profiles.size()) {
    const ConnectionProfile& active = input.profiles[input.active_profile];
    key += active.id.to_string() + ":" + active.database;
  } else {
    key += "none";
  }
  key += ":connected:";
  key += flag(input.connected);
  for (const ConnectionProfile& profile : input.profiles) {
    key += "\nconnection:" + profile.id.to_string() + ":" + profile.name + ":" +
           profile_subtitle(profile) + ":" + std::string(flag(profile.connected));
  }
  // This revision changes only when `follow_catalog` rebuilds, so it must run before the key is
  // built.
  key += "\ncatalog:" + std::to_string(catalog_revision);
  for (const SavedQuery& saved : saved_queries) {
    key += "\nsaved-query:" + saved.id.to_string() + ":" + saved.name;
  }
  // The result generation sits beside the summary, so a new result with an identical summary still
  // changes the key.
  if (input.query_result != nullptr) {
    key += "\nquery-result:" + std::to_string(input.result_generation) + ":" +
           result_summary(*input.query_result);
  }
  for (const HistoryEntryInput& entry : input.recent_queries) {
    key += "\nhistory:" + entry.connection_id.to_string() + ":" +
           std::to_string(entry.generation) + ":" + std::string(entry.summary);
  }
  key += "\nquery-running:";
  key += flag(input.query_running);
  key += "\npending-changes:";
  // The pending-changes text goes in as written; while it is empty, only the label remains.
  key += input.pending_changes;
  key += "\nconnection-mutations:";
  key += flag(input.connection_mutations);
  // The list only grows, so its length names it.
  key += "\nworkspace-problems:" + std::to_string(input.workspace_problems.size());
  return key;
}

// Brings the memo's catalog part up to date for this frame's catalog and active database,
// rebuilding only the chunks that changed; nothing while no profile is active.
std::expected<void, std::string> follow_catalog(RefreshMemo& memo, const Catalog& catalog,
                                                const std::optional<ActiveDatabase>& active) {
  // With no active database the memo keeps its old catalog part and revision, and
  // `build_published` leaves the catalog out.
  if (!active ||
      (memo.catalog_part && catalog_part_matches(*memo.catalog_part, catalog, *active))) {
    return {};
  }
  // The previous part is passed in so the builder can reuse what did not change.
  auto built = actions_detail::build_catalog_part(catalog, *active, memo.catalog_part.get());
  // On failure the memo is untouched, so the next frame retries with the same starting point.
  if (!built) {
    return std::unexpected(std::move(built.error()));
  }
  memo.catalog_part = std::move(*built);
  // Bumping the revision is what makes the key differ after a catalog rebuild.
  ++memo.catalog_revision;
  return {};
}

std::expected<std::shared_ptr<const PublishedResources>, std::string> build_published(
    const ActionResourceInput& input, std::span<const SavedQuery> saved_queries,
    const std::optional<ActiveDatabase>& active, const RefreshMemo& memo) {
  // Builds three parts in order: profiles, the catalog, then everything else. The first failing
  // part returns its error, and nothing of this build is published.
  auto published = std::make_shared<PublishedResources>();

  auto profiles = actions_detail::build_profiles_part(input.profiles, input.connection_mutations);
  if (!profiles) {
    return std::unexpected(std::move(profiles.error()));
  }
  published->profiles = std::move(*profiles);

  if (active) {
    // This is the memo's part as `follow_catalog` left it earlier in the same refresh.
    published->catalog = memo.catalog_part;
  }

  // The saved-query connection id is the active profile's id even while disconnected. It is empty
  // only when no profile index is valid.
  actions_detail::RestInput rest_input{
      .active = active,
      .saved_query_connection_id = input.active_profile < input.profiles.size()
                                       ? input.profiles[input.active_profile].id.to_string()
                                       : std::string(),
      .query_result = input.query_result,
      .result_generation = input.result_generation,
      .query_running = input.query_running,
      .pending_changes = input.pending_changes,
      .recent_queries = input.recent_queries,
      .saved_queries = saved_queries,
      .editor_has_text = !read_editor_text(*input.document).empty(),
      .workspace_problems = input.workspace_problems};
  auto rest = actions_detail::build_rest_part(rest_input);
  if (!rest) {
    return std::unexpected(std::move(rest.error()));
  }
  published->rest = std::move(*rest);
  return std::shared_ptr<const PublishedResources>(std::move(published));
}

}  // namespace

// The memo exists from construction on, so the refresh can dereference it without checking.
ActionResourceState::ActionResourceState() : memo_(std::make_unique<RefreshMemo>()) {}
ActionResourceState::~ActionResourceState() = default;

std::optional<ActionResource> ActionResourceState::lookup(std::string_view id) const {
  std::shared_ptr<const PublishedResources> published;
  {
    std::shared_lock lock(mutex_);
    published = published_;
  }
  // Published content is immutable: the copy is made outside the lock.
  return published ? published->find(id) : std::nullopt;
}

std::vector<std::string> ActionResourceState::resource_ids() const {
  std::shared_ptr<const PublishedResources> published;
  {
    std::shared_lock lock(mutex_);
    published = published_;
  }
  return published ? published->ids() : std::vector<std::string>{};
}

// This stays empty until the first successful refresh.
std::optional<std::string> ActionResourceState::resource_key() const {
  std::shared_lock lock(mutex_);
  return resource_key_;
}

std::optional<std::string> ActionResourceState::last_refresh_error() const {
  std::shared_lock lock(mutex_);
  return last_refresh_error_;
}

std::optional<std::string> ActionResourceState::source_label() const {
  std::shared_lock lock(mutex_);
  return source_label_;
}

wexo_ui::SearchCatalog ActionResourceState::search_catalog() const {
  std::shared_lock lock(mutex_);
  return search_catalog_;
}

// The steps must run in this order: catalog, key, early exit, build, swap. The key depends on the
// catalog revision, and the swap must see a finished build.
std::expected<void, std::string> refresh_action_resources(ActionResourceState& state,
                                                          const ActionResourceInput& input) {
  RefreshMemo& memo = *state.memo_;
  const std::optional<ActiveDatabase> active = active_database(input);
  // Prefixes the error and stores it under the write lock. The published key, resources and search
  // catalog are left as they were.
  const auto fail = [&state](const std::string& error) -> std::expected<void, std::string> {
    std::string failure = std::string(kSearchRefreshFailedPrefix) + error;
    std::unique_lock lock(state.mutex_);
    state.last_refresh_error_ = failure;
    return std::unexpected(std::move(failure));
  };
  if (auto followed = follow_catalog(memo, *input.catalog, active); !followed) {
    return fail(followed.error());
  }
  const std::vector<SavedQuery> saved_queries = read_saved_queries(*input.document);
  std::string key = resource_key(input, saved_queries, memo.catalog_revision);
  {
    std::shared_lock lock(state.mutex_);
    // `source_label_` is set only on success, so an equal key skips work only after something has
    // actually been published.
    if (state.source_label_ && state.resource_key_ == key) {
      return {};
    }
  }

  auto published = build_published(input, saved_queries, active, memo);
  if (!published) {
    return fail(published.error());
  }
  // The search index is built before the write lock is taken, so readers wait only for the swap.
  wexo_ui::SearchCatalog search_catalog = (*published)->search_catalog();

  // All published fields change under one lock, so a reader never sees a key that does not match
  // its resources.
  std::unique_lock lock(state.mutex_);
  state.resource_key_ = std::move(key);
  state.published_ = std::move(*published);
  state.search_catalog_ = std::move(search_catalog);
  state.source_label_ = std::string(kDatabaseSearchSource);
  // A success clears any error left by an earlier failed refresh.
  state.last_refresh_error_.reset();
  return {};
}

}  // namespace db_client
