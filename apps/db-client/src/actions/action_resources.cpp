#include "actions/action_resources.h"

#include <mutex>
#include <utility>

#include "actions/detail/published_resources.h"
#include "doc/records.h"
#include "model/profile_subtitle.h"

namespace db_client {
namespace {

using actions_detail::ActiveDatabase;
using actions_detail::PublishedResources;
using actions_detail::RefreshMemo;

std::string_view flag(bool value) { return value ? "true" : "false"; }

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
// content does, so an unchanged frame does not spell out the whole catalog.
std::string resource_key(const ActionResourceInput& input,
                         std::span<const SavedQuery> saved_queries,
                         std::uint64_t catalog_revision) {
  std::string key = "heads:";
  for (const crdt::ChangeHash& head : input.document->heads()) {
    key += head.to_hex();
    key += ',';
  }
  // The active profile's database name labels the database resource; a SQLite profile's
  // subtitle does not show it, so it is named here.
  key += "\nactive:";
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
  key += "\ncatalog:" + std::to_string(catalog_revision);
  for (const SavedQuery& saved : saved_queries) {
    key += "\nsaved-query:" + saved.id.to_string() + ":" + saved.name;
  }
  if (input.query_result != nullptr) {
    key += "\nquery-result:" + std::to_string(input.result_generation) + ":" +
           result_summary(*input.query_result);
  }
  for (const HistoryEntryInput& entry : input.recent_queries) {
    key += "\nhistory:" + entry.connection_id.to_string() + ":" +
           std::to_string(entry.generation) + ":" + std::string(entry.summary);
  }
  key += "\nconnection-mutations:";
  key += flag(input.connection_mutations);
  return key;
}

// The catalog part for this frame: none while nothing is active; the last one built while
// the catalog, the active profile and its label are unchanged; a new one otherwise.
std::expected<std::shared_ptr<const actions_detail::CatalogPart>, std::string> catalog_part(
    RefreshMemo& memo, const std::optional<ActiveDatabase>& active) {
  if (!active) {
    return nullptr;
  }
  const auto& kept = memo.catalog_part;
  if (kept && kept->catalog == memo.catalog && kept->active_id == active->id &&
      kept->database_label == active->label) {
    return kept;
  }
  auto built = actions_detail::build_catalog_part(memo.catalog, *active);
  if (built) {
    memo.catalog_part = *built;
  }
  return built;
}

std::expected<std::shared_ptr<const PublishedResources>, std::string> build_published(
    const ActionResourceInput& input, std::span<const SavedQuery> saved_queries,
    RefreshMemo& memo) {
  const std::optional<ActiveDatabase> active = active_database(input);
  auto published = std::make_shared<PublishedResources>();

  auto profiles = actions_detail::build_profiles_part(input.profiles, input.connection_mutations);
  if (!profiles) {
    return std::unexpected(std::move(profiles.error()));
  }
  published->profiles = std::move(*profiles);

  auto catalog = catalog_part(memo, active);
  if (!catalog) {
    return std::unexpected(std::move(catalog.error()));
  }
  published->catalog = std::move(*catalog);

  actions_detail::RestInput rest_input{
      .active = active,
      .saved_query_connection_id = input.active_profile < input.profiles.size()
                                       ? input.profiles[input.active_profile].id.to_string()
                                       : std::string(),
      .query_result = input.query_result,
      .result_generation = input.result_generation,
      .recent_queries = input.recent_queries,
      .saved_queries = saved_queries};
  auto rest = actions_detail::build_rest_part(rest_input);
  if (!rest) {
    return std::unexpected(std::move(rest.error()));
  }
  published->rest = std::move(*rest);
  return std::shared_ptr<const PublishedResources>(std::move(published));
}

}  // namespace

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

std::expected<void, std::string> refresh_action_resources(ActionResourceState& state,
                                                          const ActionResourceInput& input) {
  RefreshMemo& memo = *state.memo_;
  if (!actions_detail::same_published_catalog(*memo.catalog, *input.catalog)) {
    memo.catalog = std::make_shared<const Catalog>(*input.catalog);
    ++memo.catalog_revision;
  }
  const std::vector<SavedQuery> saved_queries = read_saved_queries(*input.document);
  std::string key = resource_key(input, saved_queries, memo.catalog_revision);
  {
    std::shared_lock lock(state.mutex_);
    if (state.source_label_ && state.resource_key_ == key) {
      return {};
    }
  }

  auto published = build_published(input, saved_queries, memo);
  if (!published) {
    std::string failure = std::string(kSearchRefreshFailedPrefix) + published.error();
    std::unique_lock lock(state.mutex_);
    state.last_refresh_error_ = failure;
    return std::unexpected(std::move(failure));
  }
  wexo_ui::SearchCatalog search_catalog = (*published)->search_catalog();

  std::unique_lock lock(state.mutex_);
  state.resource_key_ = std::move(key);
  state.published_ = std::move(*published);
  state.search_catalog_ = std::move(search_catalog);
  state.source_label_ = std::string(kDatabaseSearchSource);
  state.last_refresh_error_.reset();
  return {};
}

}  // namespace db_client
