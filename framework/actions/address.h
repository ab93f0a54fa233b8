// The address of one action: which resource, which of its actions. Its text form travels
// inside search entries and key bindings, so it must survive any resource id or action
// name, including ':', '/', '#' and control characters.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wexo_actions::door {

// Text form: escape(resource_id) "#" escape(action_name), where escape writes '%', '#',
// the bytes below 0x20 and 0x7F as "%XX" (upper-case hex) and copies every other byte.
// Exactly one unescaped '#' separates the two parts; both parts are non-empty.
struct ActionAddress {
  std::string resource_id;
  std::string action_name;

  // The text form above. Precondition: both parts non-empty.
  std::string encode() const;
  // Appends the text form to `out`. Precondition: both parts non-empty.
  void append_encoded(std::string& out) const;
  // True when `text` is the text form, as encode writes it, of an address of
  // `resource_id` (non-empty) with any valid action name: decode would give that resource
  // id. A quick test without decoding; false says nothing (other escapes also decode).
  static bool is_encoded_address_of(std::string_view text, std::string_view resource_id);
  // Reads the text form back; fails on a missing or repeated separator, an empty part or
  // a malformed escape.
  static std::expected<ActionAddress, std::string> decode(std::string_view text);

  friend bool operator==(const ActionAddress&, const ActionAddress&) = default;
};

}  // namespace wexo_actions::door
