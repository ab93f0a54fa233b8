/*
 * Builds the workspace's own action resource from a snapshot of the active connection id, its
 * connected flag and the editor's text. Each action carries a builder lambda that later turns the
 * user's arguments into an encoded payload, so everything the lambda needs is copied into it here.
 * The resource does not follow later changes and has to be rebuilt to show a new state.
 */
#include "actions/workspace_resource.h"

#include <expected>
#include <string>
#include <utility>

#include "actions/db_action.h"
#include "actions/db_operation.h"
#include "actions/payload.h"
#include "model/query_result.h"

namespace db_client {

using wexo_actions::ActionArgs;
using wexo_actions::ActionSpec;
using wexo_actions::EncodedAction;

ActionResource workspace_resource(const WorkspaceResourceInput& input) {
  ActionResource resource{.id = std::string(kWorkspaceResourceId),
                          .kind = std::string(kWorkspaceResourceKind),
                          .label = "Database",
                          .actions = {}};

  // active_id is a string_view, so it is copied into a std::string capture, because the builder
  // runs after this call returns. connected is likewise fixed when the resource is built.
  ActionSpec run = ActionSpec::with_builder(
      std::string(kRunSqlAction), std::string(kRunSqlTitle),
      [id = std::string(input.active_id),
       connected = input.connected](const ActionArgs& args) -> std::expected<EncodedAction, std::string> {
        if (!connected) {
          return std::unexpected(std::string(kNotConnectedText));
        }
        // A missing "sql" argument gives a RunQuery with empty SQL rather than an error.
        return encode_db_operation(db_operation::RunQuery{id, args.text("sql").value_or("")});
      });
  run.parameter = wexo_actions::TextParameter{"sql", "SQL", ""};
  // Marked destructive because the SQL entered here can be any statement.
  run.destructive = true;
  resource.actions.push_back(std::move(run));

  // The save action is only offered while the editor holds text, and that text is captured now,
  // not read when the action runs.
  if (!input.editor_text.empty()) {
    ActionSpec save = ActionSpec::with_builder(
        std::string(kSaveQueryAction), std::string(kSaveQueryTitle),
        [sql = std::string(input.editor_text)](const ActionArgs& args)
            -> std::expected<EncodedAction, std::string> {
          // A name that trims to nothing, e.g. "  ", falls back to kDefaultQueryName.
          std::string name(trim_statement(args.text("name").value_or("")));
          if (name.empty()) {
            name = kDefaultQueryName;
          }
          // Each invocation draws a fresh random id, so saving twice creates two separate queries
          // rather than updating one.
          return encode_db_action(save_query_action(ProfileId::random(), std::move(name), sql));
        });
    save.parameter =
        wexo_actions::TextParameter{"name", std::string(kQueryNameLabel), std::string(kDefaultQueryName)};
    resource.actions.push_back(std::move(save));
  }
  ActionSpec join = ActionSpec::with_builder(
      std::string(kJoinWorkspaceAction), std::string(kJoinWorkspaceTitle),
      [](const ActionArgs& args) -> std::expected<EncodedAction, std::string> {
        // A missing join text is passed on as an empty string; this builder never returns an error
        // itself.
        return encode_db_operation(db_operation::JoinWorkspace{args.text("join_text").value_or("")});
      });
  join.parameter = wexo_actions::TextParameter{"join_text", std::string(kJoinTextLabel), ""};
  resource.actions.push_back(std::move(join));
  return resource;
}

}  // namespace db_client
