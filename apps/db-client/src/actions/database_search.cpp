#include "actions/database_search.h"

#include <utility>

namespace db_client {

// Each call copies the current catalog (a few shared pointers) under the state's read lock
// and queries the copy without it, so a refresh never waits for a slow query.

DatabaseSearchProvider::DatabaseSearchProvider(std::shared_ptr<const ActionResourceState> state)
    : state_(std::move(state)) {}

wexo_ui::SearchStats DatabaseSearchProvider::stats() const {
  return state_->search_catalog().stats();
}

bool DatabaseSearchProvider::cursor_is_current(const wexo_ui::SearchCursor& cursor) const {
  return state_->search_catalog().cursor_is_current(cursor);
}

wexo_ui::SearchPage DatabaseSearchProvider::query_page(
    std::string_view query, const std::optional<wexo_ui::SearchCursor>& after,
    std::size_t page_size) const {
  return state_->search_catalog().query_page(query, after, page_size);
}

}  // namespace db_client
