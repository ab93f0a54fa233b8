/*
 * Implements the percent-escaped text form of an action address. Encoding writes escape(resource)
 * '#' escape(name) with upper-case hex. Decoding splits at the single '#' and unescapes each part,
 * accepting either hex case. is_encoded_address_of compares text against a resource id by escaping
 * the id byte by byte instead of decoding, so it matches only text in the exact form encode
 * writes.
 */
#include "framework/actions/address.h"

#include <algorithm>
#include <cassert>
#include <optional>

namespace wexo_actions::door {
namespace {

constexpr char kSeparator = '#';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool needs_escape(unsigned char byte) {
  // Escaping '%' and '#' keeps the escape marker and the separator unambiguous; control bytes and
  // 0x7F are escaped as well.
  return byte == '%' || byte == kSeparator || byte < 0x20 || byte == 0x7F;
}

// Copies runs of plain bytes whole: search indexes encode an address per document.
void append_escaped(std::string& out, std::string_view part) {
  // run_start marks the first byte of the current run that has not yet been copied.
  std::size_t run_start = 0;
  for (std::size_t index = 0; index < part.size(); ++index) {
    const auto byte = static_cast<unsigned char>(part[index]);
    if (!needs_escape(byte)) {
      continue;
    }
    out.append(part.substr(run_start, index - run_start));
    // Example: '#' is 0x23 and becomes "%23"; a 0x0A byte becomes "%0A".
    const char escape[3] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    out.append(escape, 3);
    run_start = index + 1;
  }
  // Copies the trailing plain run, which is the whole part when nothing needed escaping.
  out.append(part.substr(run_start));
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
      // Appends a whole plain run at once; index becomes run_end - 1 so the loop's ++index lands
      // on the next '%' or the end.
      const std::size_t run_end = std::min(part.find('%', index), part.size());
      out.append(part.substr(index, run_end - index));
      index = run_end - 1;
      continue;
    }
    // A '%' needs two characters after it: "%4" at the end of a part fails here.
    if (index + 2 >= part.size()) {
      return std::unexpected("truncated escape in action address");
    }
    const auto high = hex_value(part[index + 1]);
    const auto low = hex_value(part[index + 2]);
    if (!high || !low) {
      return std::unexpected("malformed escape in action address");
    }
    // Example: "%2F" gives high 2 and low 15, so the byte 0x2F.
    out.push_back(static_cast<char>((*high << 4) | *low));
    index += 2;
  }
  return out;
}

}  // namespace

std::string ActionAddress::encode() const {
  std::string out;
  // The reservation covers the unescaped size only; escapes may grow the string further.
  out.reserve(resource_id.size() + action_name.size() + 1);
  append_encoded(out);
  return out;
}

void ActionAddress::append_encoded(std::string& out) const {
  // The precondition is checked only when NDEBUG is not defined.
  assert(!resource_id.empty() && !action_name.empty() &&
         "an action address needs both a resource id and an action name");
  append_escaped(out, resource_id);
  out.push_back(kSeparator);
  append_escaped(out, action_name);
}

bool ActionAddress::is_encoded_address_of(std::string_view text, std::string_view resource_id) {
  std::size_t at = 0;
  for (const char byte : resource_id) {
    const auto value = static_cast<unsigned char>(byte);
    if (!needs_escape(value)) {
      // Plain bytes of the resource id must appear literally in the text.
      if (at >= text.size() || text[at] != byte) {
        return false;
      }
      ++at;
      continue;
    }
    // An escaped byte must match the upper-case escape encode writes; "%2f" returns false here
    // even though decode accepts it.
    if (at + 3 > text.size() || text[at] != '%' || text[at + 1] != kHexDigits[value >> 4] ||
        text[at + 2] != kHexDigits[value & 0x0F]) {
      return false;
    }
    at += 3;
  }
  // An empty resource id matches nothing, and the byte after the id must be the separator.
  if (resource_id.empty() || at >= text.size() || text[at] != kSeparator) {
    return false;
  }
  // The action name: non-empty, no further separator, every escape complete.
  const std::string_view name = text.substr(at + 1);
  if (name.empty()) {
    return false;
  }
  for (std::size_t index = 0; index < name.size(); ++index) {
    if (name[index] == kSeparator) {
      return false;
    }
    if (name[index] == '%') {
      // Each '%' in the name needs two hex digits, in either case, so decode would not fail on it.
      if (index + 2 >= name.size() || !hex_value(name[index + 1]) || !hex_value(name[index + 2])) {
        return false;
      }
      index += 2;
    }
  }
  return true;
}

std::expected<ActionAddress, std::string> ActionAddress::decode(std::string_view text) {
  const auto separator = text.find(kSeparator);
  if (separator == std::string_view::npos) {
    return std::unexpected("action address has no separator");
  }
  // encode always escapes '#', so a second separator means the text did not come from encode.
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
  // A non-empty escaped part never unescapes to empty, so this catches only text like "#x" or
  // "x#".
  if (resource_id->empty() || action_name->empty()) {
    return std::unexpected("action address has an empty part");
  }
  return ActionAddress{std::move(*resource_id), std::move(*action_name)};
}

}  // namespace wexo_actions::door
