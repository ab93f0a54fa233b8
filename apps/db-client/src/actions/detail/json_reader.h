// Strict JSON reading for payloads: nlohmann's parser driven through its SAX interface so
// that a field repeated inside a payload is caught while the value is built (the DOM parser
// would silently keep the last one).
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace db_client::actions_detail {

// Deepest nesting of arrays and objects accepted; deeper input is refused, so hostile
// payloads cannot exhaust the stack of later recursive walks.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether `key` names a field of the variant called `variant`.
using FieldNamePredicate = std::function<bool(std::string_view variant, std::string_view key)>;

// Parses one JSON value; surrounding whitespace is allowed, anything else after the value
// is an error. Objects keep their members in document order. A key given twice fails with
// "duplicate field `key`" in the root object, and inside the object under the root's key K
// when is_field(K, key) holds; every other repeated key (unknown members and whatever sits
// deeper, all of which decoding ignores or refuses by type) is accepted. Nesting deeper than
// kMaxJsonDepth fails with "recursion limit exceeded"; syntax errors carry the parser's
// message.
std::expected<nlohmann::ordered_json, std::string> parse_json_strict(
    std::string_view text, const FieldNamePredicate& is_field);

}  // namespace db_client::actions_detail
