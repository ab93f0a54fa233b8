// Binary decoders of the scalar types the engine shows as values, shared by the row
// conversion and the array decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace db_client::pg_detail {

enum class ScalarType : std::uint8_t {
  Bool,
  Name,
  Int8,
  Int2,
  Int4,
  Text,
  Json,
  Float4,
  Float8,
  Bpchar,
  Varchar,
  Date,
  Time,
  Timestamp,
  Timestamptz,
  Numeric,
  Uuid,
  Jsonb,
};

// The scalar type of a type OID, or nullopt when the engine has no decoder for it.
std::optional<ScalarType> scalar_type(std::uint32_t oid);

// Where a value sits; only the wording of error messages depends on it
// ("invalid PostgreSQL int4 value" / "invalid PostgreSQL int4 array element").
enum class ValueSite : std::uint8_t { Cell, ArrayElement };

using Bytes = std::span<const std::uint8_t>;

// "invalid PostgreSQL int4 value" / "invalid PostgreSQL int4 array element".
std::string invalid_value_message(ScalarType type, ValueSite site);

// Integer of an Int2, Int4 or Int8 value (of exactly 2, 4 or 8 bytes).
std::expected<std::int64_t, std::string> decode_integer(ScalarType type, Bytes bytes,
                                                        ValueSite site);
// Float4 (widened) or Float8 value (of exactly 4 or 8 bytes).
std::expected<double, std::string> decode_float(ScalarType type, Bytes bytes, ValueSite site);

// The display text of any scalar value: "true"/"false", decimal integers, the shortest
// round-trip decimal of floats without exponent ("NaN", "inf", "-inf"), text as is (valid
// UTF-8 required), compact JSON, NUMERIC text, lower-case hyphenated UUIDs, and
// YYYY-MM-DD / HH:MM:SS[.fff|.ffffff] / "YYYY-MM-DD HH:MM:SS" / RFC 3339 UTC date-times
// (years outside 0..9999 signed and padded to five characters; "infinity" and "-infinity"
// for the server's infinite dates and timestamps).
std::expected<std::string, std::string> scalar_text(ScalarType type, Bytes bytes, ValueSite site);

}  // namespace db_client::pg_detail
