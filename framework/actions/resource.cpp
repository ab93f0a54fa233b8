/*
 * Looks up a resource's actions by name, and checks that a payload's type name is the one an
 * operation expects before that payload reaches a decoder.
 */
#include "framework/actions/resource.h"

#include <string>

namespace wexo_actions {

// Linear scan in published order: with duplicate names the first match wins, and the pointer stays
// valid only while `actions` is unchanged.
const ActionSpec* Resource::find_action(std::string_view name) const {
  for (const ActionSpec& action : actions) {
    if (action.name == name) {
      return &action;
    }
  }
  return nullptr;
}

}  // namespace wexo_actions

namespace wexo_actions::resource {

std::expected<void, ActionError> enforce_operation_type(const EncodedAction& payload,
                                                        std::string_view expected_type) {
  if (payload.type_name == expected_type) {
    return {};
  }
  // The error carries the payload's own type first and the expected type second.
  return std::unexpected(
      ActionError{ActionError::Kind::WrongType, payload.type_name, std::string(expected_type)});
}

}  // namespace wexo_actions::resource
