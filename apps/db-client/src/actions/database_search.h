// The command-search provider "Database": serves the search index that the action
// resource refresh publishes. Safe to query from any thread.
#pragma once

#include <memory>

#include "actions/action_resources.h"
#include "framework/ui/search_provider.h"

namespace db_client {

class DatabaseSearchProvider final : public wexo_ui::SearchProvider {
 public:
  // Keeps `state` alive for as long as the framework holds the provider.
  explicit DatabaseSearchProvider(std::shared_ptr<const ActionResourceState> state);

  std::string_view name() const override { return kDatabaseSearchSource; }
  wexo_ui::SearchStats stats() const override;
  bool cursor_is_current(const wexo_ui::SearchCursor& cursor) const override;
  // An empty page before the first successful refresh.
  wexo_ui::SearchPage query_page(std::string_view query,
                                 const std::optional<wexo_ui::SearchCursor>& after,
                                 std::size_t page_size) const override;

 private:
  std::shared_ptr<const ActionResourceState> state_;
};

}  // namespace db_client
