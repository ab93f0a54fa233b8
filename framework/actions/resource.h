// Published resources and the checks on payloads addressed to their typed operations.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action_error.h"
#include "framework/actions/action_spec.h"

namespace wexo_actions {

// A named thing an application publishes (a saved connection, a table, ...): its kind, the
// label shown for it and the actions it offers, each with its ready-made payload.
struct Resource {
  std::string id;
  std::string kind;  // e.g. "database.table"
  std::string label;
  std::vector<ActionSpec> actions;  // in published order

  // The action named `name`, or nullptr.
  const ActionSpec* find_action(std::string_view name) const;
};

}  // namespace wexo_actions

namespace wexo_actions::resource {

// Success when `payload` is of `expected_type`; otherwise a WrongType error naming both,
// so a payload is never handed to the decoder of another type.
std::expected<void, ActionError> enforce_operation_type(const EncodedAction& payload,
                                                        std::string_view expected_type);

}  // namespace wexo_actions::resource
