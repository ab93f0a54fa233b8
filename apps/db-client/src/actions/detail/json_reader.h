// Strict JSON reading for payloads: nlohmann's parser driven through its SAX interface so
// that a key repeated inside one object is caught while the value is built (the DOM parser
// would silently keep the last one).
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace db_client::actions_detail {

// Deepest nesting of arrays and objects accepted; deeper input is refused, so hostile
// payloads cannot exhaust the stack of later recursive walks.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses one JSON value; surrounding whitespace is allowed, anything else after the value
// is an error. Objects keep their members in document order. A key given twice within one
// object fails with "duplicate field `key`"; nesting deeper than kMaxJsonDepth fails with
// "recursion limit exceeded"; syntax errors carry the parser's message.
std::expected<nlohmann::ordered_json, std::string> parse_json_strict(std::string_view text);

}  // namespace db_client::actions_detail
