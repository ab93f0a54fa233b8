#include "framework/actions/address.h"

#include <cassert>
#include <optional>

namespace wexo_actions::door {
namespace {

constexpr char kSeparator = '#';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool needs_escape(unsigned char byte) {
  return byte == '%' || byte == kSeparator || byte < 0x20 || byte == 0x7F;
}

void append_escaped(std::string& out, std::string_view part) {
  for (const char character : part) {
    const auto byte = static_cast<unsigned char>(character);
    if (needs_escape(byte)) {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    } else {
      out.push_back(character);
    }
  }
}

std::optional<int> hex_value(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> unescape(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t index = 0; index < part.size(); ++index) {
    if (part[index] != '%') {
      out.push_back(part[index]);
      continue;
    }
    if (index + 2 >= part.size()) {
      return std::unexpected("truncated escape in action address");
    }
    const auto high = hex_value(part[index + 1]);
    const auto low = hex_value(part[index + 2]);
    if (!high || !low) {
      return std::unexpected("malformed escape in action address");
    }
    out.push_back(static_cast<char>((*high << 4) | *low));
    index += 2;
  }
  return out;
}

}  // namespace

std::string ActionAddress::encode() const {
  assert(!resource_id.empty() && !action_name.empty() &&
         "an action address needs both a resource id and an action name");
  std::string out;
  out.reserve(resource_id.size() + action_name.size() + 1);
  append_escaped(out, resource_id);
  out.push_back(kSeparator);
  append_escaped(out, action_name);
  return out;
}

std::expected<ActionAddress, std::string> ActionAddress::decode(std::string_view text) {
  const auto separator = text.find(kSeparator);
  if (separator == std::string_view::npos) {
    return std::unexpected("action address has no separator");
  }
  if (text.find(kSeparator, separator + 1) != std::string_view::npos) {
    return std::unexpected("action address has more than one separator");
  }
  auto resource_id = unescape(text.substr(0, separator));
  if (!resource_id) {
    return std::unexpected(resource_id.error());
  }
  auto action_name = unescape(text.substr(separator + 1));
  if (!action_name) {
    return std::unexpected(action_name.error());
  }
  if (resource_id->empty() || action_name->empty()) {
    return std::unexpected("action address has an empty part");
  }
  return ActionAddress{std::move(*resource_id), std::move(*action_name)};
}

}  // namespace wexo_actions::door
