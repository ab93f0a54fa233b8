// The command search's view of the workspace: the "Database" provider over the published
// search index, and the published resources whose actions the chosen results invoke.
#include <utility>

#include "actions/database_search.h"
#include "actions/workspace_resource.h"
#include "app/db_client_app.h"
#include "doc/editor_text.h"

namespace db_client {

// Each call makes a new DatabaseSearchProvider that shares `action_resources_`.
std::vector<std::shared_ptr<const wexo_ui::SearchProvider>> DbClientApp::search_providers() const {
  return {std::make_shared<const DatabaseSearchProvider>(action_resources_)};
}

// The workspace resource is built at each lookup from the live session and editor text, so it
// reflects their current state; every other id goes to `action_resources_`.
std::optional<wexo_actions::Resource> DbClientApp::lookup_resource(std::string_view id) const {
  if (id == kWorkspaceResourceId) {
    const ConnectionProfile* active = session_.active();
    return workspace_resource({.active_id = active != nullptr ? active->id.to_string() : "",
                               .connected = session_.connected,
                               .editor_text = read_editor_text(*document_)});
  }
  return action_resources_->lookup(id);
}

// The exchange clears the request as it is handed out, so each request is returned once.
std::optional<wexo_actions::door::ActionAddress> DbClientApp::take_palette_request() {
  return std::exchange(palette_request_, std::nullopt);
}

// With an empty editor only the status changes. Otherwise the save-query action on the workspace
// resource is queued for `take_palette_request`.
void DbClientApp::request_save_query() {
  if (read_editor_text(*document_).empty()) {
    session_.status = StatusInformation{"Nothing to save: the editor is empty"};
    return;
  }
  palette_request_ = wexo_actions::door::ActionAddress{std::string(kWorkspaceResourceId),
                                                       std::string(kSaveQueryAction)};
}

}  // namespace db_client
