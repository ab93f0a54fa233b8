/*
 * Builds the action specs and search documents that every published part uses. View actions carry
 * an encoded operation and View execution. Command actions carry a payload, Command execution and
 * a destructive flag. Each search document ties a title to an action address on a resource key.
 */
#include "actions/detail/resource_building.h"

#include <utility>

#include "actions/payload.h"

namespace db_client::actions_detail {

using wexo_actions::ActionSpec;
using wexo_actions::ExecutionClass;

ActionSpec view_action(std::string name, std::string label, const DbClientOperation& operation) {
  ActionSpec spec = ActionSpec::with_payload(std::move(name), std::move(label),
                                             encode_db_operation(operation));
  spec.execution = ExecutionClass::View;
  return spec;
}

// The destructive flag is stored as given. Callers that ask before running, such as commit, remove
// or discard, pass true here; the overload below defaults it to false.
ActionSpec command_action(std::string name, std::string label,
                          wexo_actions::EncodedAction payload, bool destructive) {
  ActionSpec spec =
      ActionSpec::with_payload(std::move(name), std::move(label), std::move(payload));
  spec.execution = ExecutionClass::Command;
  spec.destructive = destructive;
  return spec;
}

// Encodes the operation once and passes the payload to the payload overload, so both forms end up
// with the same Command spec.
ActionSpec command_action(std::string name, std::string label, const DbClientOperation& operation,
                          bool destructive) {
  return command_action(std::move(name), std::move(label), encode_db_operation(operation),
                        destructive);
}

wexo_ui::SearchDocument search_document(std::string key, std::string search_text,
                                        std::string title, std::optional<std::string> subtitle,
                                        std::optional<std::string> description,
                                        std::string action) {
  wexo_ui::SearchDocument document;
  // The address is built from a copy of `key` before `key` is moved into `document.key`. If these
  // steps were swapped, the address would get a moved-from string.
  document.entry.action =
      wexo_ui::search_action_text(wexo_actions::door::ActionAddress{key, std::move(action)});
  document.key = std::move(key);
  document.search_text = std::move(search_text);
  document.entry.title = std::move(title);
  document.entry.subtitle = std::move(subtitle);
  document.entry.description = std::move(description);
  // Every document gets the same category, so all of these entries group together in the command
  // search.
  document.entry.category = std::string(kSearchCategory);
  return document;
}

}  // namespace db_client::actions_detail
