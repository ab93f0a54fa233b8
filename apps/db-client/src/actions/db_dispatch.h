// Document actions on the framework's typed-action road: the decoder registered for
// "db_client.action" and the workspace's dispatch of a DbAction.
#pragma once

#include <expected>

#include "actions/db_action.h"
#include "framework/actions/dispatch.h"
#include "framework/actions/document_action.h"
#include "framework/actions/registry.h"
#include "framework/crdt/document.h"

namespace db_client {

inline constexpr std::string_view kDatabaseResourceType = "org.wexo.Database";
inline constexpr std::string_view kDatabaseResourceLabel = "Database";

// A DbAction as the framework's document action.
class DbDocumentAction final : public wexo_actions::DocumentAction {
 public:
  explicit DbDocumentAction(DbAction action) : action_(std::move(action)) {}

  const DbAction& action() const { return action_; }

  std::string debug_string() const override;
  std::expected<void, std::string> apply(crdt::Document& document) const override;
  // Always false: every document action is shared with collaborators.
  bool is_local_only() const override;
  std::string to_json() const override;

 private:
  DbAction action_;
};

// Installs the decoder for "db_client.action" payloads. Call once at start-up.
void register_db_action_decoder(wexo_actions::ActionRegistry& registry);

// The context of a workspace dispatch: resource "org.wexo.Database" labelled "Database",
// titled after the variant ("Add connection", "Remove query", ...).
wexo_actions::ActionContext db_action_context(const DbAction& action);

// Dispatches `action` as "db_client.action" through `host`; the change is in `document`
// when this returns. A failure has already been logged by the host; callers change no
// status and do not retry.
std::expected<void, wexo_actions::ActionError> dispatch_db_action(wexo_actions::ActionHost& host,
                                                                  crdt::Document& document,
                                                                  const DbAction& action);

}  // namespace db_client
