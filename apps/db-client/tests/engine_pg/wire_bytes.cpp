/*
 * Writes PostgreSQL binary values as big-endian bytes for decoder tests. WireBytes appends
 * integers through put, most significant byte first, and appends raw or text bytes unchanged.
 * numeric_bytes and array_bytes chain these calls to lay out a NUMERIC header followed by its
 * digit groups, or an array header followed by its dimensions and length-prefixed elements.
 */
#include "wire_bytes.h"

namespace db_client::testing {

WireBytes& WireBytes::raw(const ByteVector& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

WireBytes& WireBytes::text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

WireBytes& WireBytes::put(std::uint64_t value, int width) {
  // With width 2 the shift starts at 8, so 0x1234 is written as 0x12 then 0x34; each cast keeps
  // only the low byte.
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return *this;
}

ByteVector numeric_bytes(std::int16_t weight, std::uint16_t sign, std::uint16_t scale,
                         const std::vector<std::uint16_t>& groups) {
  WireBytes wire;
  // Header order is digit count, weight, sign and scale, followed by one u16 per group.
  wire.i16(static_cast<std::int16_t>(groups.size())).i16(weight).u16(sign).u16(scale);
  for (std::uint16_t group : groups) {
    wire.u16(group);
  }
  return wire.bytes();
}

ByteVector array_bytes(std::uint32_t element_oid,
                       const std::vector<std::optional<ByteVector>>& elements,
                       const std::vector<std::pair<std::int32_t, std::int32_t>>& dimensions) {
  // With no dimensions given, three elements yield the single dimension {3, 1}: length 3, lower
  // bound 1.
  const std::vector<std::pair<std::int32_t, std::int32_t>> shape =
      dimensions.empty() ? std::vector{std::pair{static_cast<std::int32_t>(elements.size()), 1}}
                         : dimensions;
  WireBytes wire;
  // The dimension count comes first, then a flags word written as 0, then the element OID.
  wire.i32(static_cast<std::int32_t>(shape.size())).i32(0);
  wire.i32(static_cast<std::int32_t>(element_oid));
  for (const auto& [length, lower_bound] : shape) {
    wire.i32(length).i32(lower_bound);
  }
  for (const auto& element : elements) {
    if (!element) {
      // A null element is written as length -1 with no bytes after it.
      wire.i32(-1);
      continue;
    }
    wire.i32(static_cast<std::int32_t>(element->size())).raw(*element);
  }
  return wire.bytes();
}

}  // namespace db_client::testing
