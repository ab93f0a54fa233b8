/*
 * Names a JSON value for decode error texts, in forms such as "integer `5`", "string \"x\"" or
 * "map", and writes JSON compactly. `invalid_type` joins that name with what was expected.
 */
#include "actions/detail/struct_variant.h"

#include <charconv>

#include "actions/detail/debug_text.h"

namespace db_client::actions_detail {
namespace {

// Shortest text that reads back as the same double, always with a decimal point or an
// exponent so that it cannot be mistaken for an integer.
std::string float_text(double number) {
  char buffer[64];
  // `to_chars` without a format gives the shortest text that reads back as the same double, and 64
  // bytes is ample for it.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string text(buffer, written.ptr);
  // Example: 5.0 is written "5" and becomes "5.0", while 1e+20 keeps its exponent. "inf" and "nan"
  // hold no digit, so they get no ".0".
  if (text.find_first_of(".eE") == std::string::npos &&
      text.find_first_of("0123456789") != std::string::npos) {
    text += ".0";
  }
  return text;
}

}  // namespace

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "byte array";
    // A discarded value leaves the switch and is named after it.
    case Json::value_t::discarded:
      break;
  }
  return "discarded value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string dump_compact(const Json& value) {
  // The arguments mean no indentation and no line breaks, with non-ASCII text written as is rather
  // than escaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace db_client::actions_detail
