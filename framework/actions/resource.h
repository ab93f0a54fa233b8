// Checks on payloads addressed to a resource's typed operations.
#pragma once

#include <expected>
#include <string_view>

#include "framework/actions/action_error.h"
#include "framework/actions/action_spec.h"

namespace wexo_actions::resource {

// Success when `payload` is of `expected_type`; otherwise a WrongType error naming both,
// so a payload is never handed to the decoder of another type.
std::expected<void, ActionError> enforce_operation_type(const EncodedAction& payload,
                                                        std::string_view expected_type);

}  // namespace wexo_actions::resource
