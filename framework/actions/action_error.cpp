/*
 * Builds the user-facing text for each error kind from its type name and message; a kind outside
 * the switch gets the bare message.
 */
#include "framework/actions/action_error.h"

namespace wexo_actions {

std::string ActionError::display() const {
  switch (kind) {
    case Kind::UnknownType:
      return "no decoder is registered for action type " + type_name;
    case Kind::WrongType:
      // For WrongType the message field holds the expected type name, not a reason.
      return "expected a " + message + " payload, got " + type_name;
    case Kind::Decode:
      return "failed to decode " + type_name + " payload: " + message;
    case Kind::Apply:
      return "failed to apply " + type_name + " action: " + message;
  }
  return message;
}

}  // namespace wexo_actions
