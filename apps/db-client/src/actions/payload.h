// The JSON form of typed payloads, the contract between clients: externally tagged
// ({"Variant":{fields in order}}), compact, texts as strings, numbers as integers, an
// absent optional as null. Decoding also accepts the fields as an array in field order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "actions/db_action.h"
#include "actions/db_operation.h"
#include "framework/actions/action_spec.h"

namespace db_client {

inline constexpr std::string_view kDbActionType = "db_client.action";
inline constexpr std::string_view kDbOperationType = "db_client.operation";

// Compact JSON text of the action / operation.
std::string encode_db_action_json(const DbAction& action);
std::string encode_db_operation_json(const DbClientOperation& operation);

// The payload under its type name ("db_client.action" / "db_client.operation").
wexo_actions::EncodedAction encode_db_action(const DbAction& action);
wexo_actions::EncodedAction encode_db_operation(const DbClientOperation& operation);

// Reads a payload back. Whitespace around the value is allowed; the error text is the
// JSON reader's message, e.g. "missing field `id`" or
// "invalid length 1, expected struct variant DbAction::AddConnection with 8 elements".
std::expected<DbAction, std::string> decode_db_action(std::string_view json);
std::expected<DbClientOperation, std::string> decode_db_operation(std::string_view json);

}  // namespace db_client
