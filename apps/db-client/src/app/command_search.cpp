// The command search's view of the workspace: the "Database" provider over the published
// search index, and the published resources whose actions the chosen results invoke.
#include "actions/database_search.h"
#include "app/db_client_app.h"

namespace db_client {

std::vector<std::shared_ptr<const wexo_ui::SearchProvider>> DbClientApp::search_providers() const {
  return {std::make_shared<const DatabaseSearchProvider>(action_resources_)};
}

std::optional<wexo_actions::Resource> DbClientApp::lookup_resource(std::string_view id) const {
  return action_resources_->lookup(id);
}

}  // namespace db_client
