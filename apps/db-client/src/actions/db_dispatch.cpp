/*
 * Adapts `DbAction` to the framework's document-action interface. Debug text, apply and JSON
 * encoding are delegated to the `db_action` and payload functions. The registered decoder turns a
 * `kDbActionType` payload back into a `DbDocumentAction`. Dispatch wraps a copy of the action and
 * attaches a context titled after its variant.
 */
#include "actions/db_dispatch.h"

#include <memory>
#include <string>

#include "actions/payload.h"
#include "framework/actions/humanize.h"

namespace db_client {

std::string DbDocumentAction::debug_string() const {
  return db_client::debug_string(action_);
}

std::expected<void, std::string> DbDocumentAction::apply(crdt::Document& document) const {
  return apply_db_action(document, action_);
}

bool DbDocumentAction::is_local_only() const {
  return false;
}

std::string DbDocumentAction::to_json() const {
  return encode_db_action_json(action_);
}

void register_db_action_decoder(wexo_actions::ActionRegistry& registry) {
  registry.register_decoder(
      std::string(kDbActionType),
      [](std::string_view json)
          -> std::expected<std::unique_ptr<wexo_actions::DocumentAction>, std::string> {
        // A decode error is passed on unchanged; only a success is wrapped into an action object.
        auto decoded = decode_db_action(json);
        if (!decoded) {
          return std::unexpected(std::move(decoded.error()));
        }
        return std::make_unique<DbDocumentAction>(std::move(*decoded));
      });
}

wexo_actions::ActionContext db_action_context(const DbAction& action) {
  // The title is the humanized variant name, so "RemoveQuery" becomes "Remove query".
  return {std::string(kDatabaseResourceType), std::string(kDatabaseResourceLabel),
          wexo_actions::context::humanize_identifier(variant_name(action))};
}

std::expected<void, wexo_actions::ActionError> dispatch_db_action(wexo_actions::ActionHost& host,
                                                                  crdt::Document& document,
                                                                  const DbAction& action) {
  // `DbDocumentAction` takes its action by value, so the caller's action is copied here.
  return host.dispatch_with_context(document, kDbActionType, db_action_context(action),
                                    DbDocumentAction(action));
}

}  // namespace db_client
