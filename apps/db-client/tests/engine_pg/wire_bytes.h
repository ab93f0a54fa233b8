// Builders of binary wire values for the decoder tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace db_client::testing {

using ByteVector = std::vector<std::uint8_t>;

// Appends big-endian integers and raw bytes.
class WireBytes {
 public:
  WireBytes& i16(std::int16_t value) { return put(static_cast<std::uint16_t>(value), 2); }
  WireBytes& u16(std::uint16_t value) { return put(value, 2); }
  WireBytes& i32(std::int32_t value) { return put(static_cast<std::uint32_t>(value), 4); }
  WireBytes& i64(std::int64_t value) { return put(static_cast<std::uint64_t>(value), 8); }
  WireBytes& raw(const ByteVector& bytes);
  WireBytes& text(std::string_view text);
  ByteVector bytes() const { return bytes_; }

 private:
  WireBytes& put(std::uint64_t value, int width);
  ByteVector bytes_;
};

// A NUMERIC value whose ndigits is the number of `groups`.
ByteVector numeric_bytes(std::int16_t weight, std::uint16_t sign, std::uint16_t scale,
                         const std::vector<std::uint16_t>& groups);

// A one-dimensional array (lower bound 1); nullopt elements are NULL.
// An array value; without `dimensions` (length and lower bound of each) one dimension of all
// the elements counted from 1.
ByteVector array_bytes(std::uint32_t element_oid,
                       const std::vector<std::optional<ByteVector>>& elements,
                       const std::vector<std::pair<std::int32_t, std::int32_t>>& dimensions = {});

}  // namespace db_client::testing
