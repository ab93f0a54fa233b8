// Why a typed action was not applied. `display()` is the text shown to users and logs.
#pragma once

#include <cstdint>
#include <string>

namespace wexo_actions {

struct ActionError {
  enum class Kind : std::uint8_t {
    UnknownType,  // no decoder registered for the payload's type name
    WrongType,    // the payload belongs to another type than the one expected
    Decode,       // the payload's JSON does not decode
    Apply,        // the document refused the change
  };

  Kind kind = Kind::Apply;
  std::string type_name;  // the payload's type name
  std::string message;    // decoder / document message, or the expected type for WrongType

  // "failed to decode db_client.action payload: missing field `id`", ...
  std::string display() const;

  friend bool operator==(const ActionError&, const ActionError&) = default;
};

}  // namespace wexo_actions
