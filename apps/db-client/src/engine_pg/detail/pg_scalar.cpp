/*
 * Decodes binary-format values of the supported server types into display text. scalar_type maps a
 * type OID to ScalarType, and scalar_text then dispatches on it. It checks each value's byte
 * length and content before formatting it with the pg_display helpers, and returns
 * invalid_value_message, worded for a cell or an array element, when the bytes do not fit the
 * type. decode_integer and decode_float are also exposed to give the number itself rather than its
 * text.
 */
#include "engine_pg/detail/pg_scalar.h"

#include <bit>
#include <limits>
#include <string_view>

#include "engine_pg/detail/pg_display.h"
#include "engine_pg/detail/wire_reader.h"
#include "engine_pg/pg_numeric.h"
#include "engine_pg/pg_type.h"
#include "model/utf8.h"

namespace db_client::pg_detail {
namespace {

// Binary jsonb starts with this format version byte, followed by the JSON text.
constexpr std::uint8_t kJsonbVersion = 1;

std::string_view type_label(ScalarType type) {
  switch (type) {
    case ScalarType::Bool:
      return "bool";
    case ScalarType::Name:
      return "name";
    case ScalarType::Int8:
      return "int8";
    case ScalarType::Int2:
      return "int2";
    case ScalarType::Int4:
      return "int4";
    case ScalarType::Text:
      return "text";
    case ScalarType::Json:
      return "json";
    case ScalarType::Float4:
      return "float4";
    case ScalarType::Float8:
      return "float8";
    case ScalarType::Bpchar:
      return "bpchar";
    case ScalarType::Varchar:
      return "varchar";
    case ScalarType::Date:
      return "date";
    case ScalarType::Time:
      return "time";
    case ScalarType::Timestamp:
      return "timestamp";
    case ScalarType::Timestamptz:
      return "timestamptz";
    case ScalarType::Numeric:
      return "numeric";
    case ScalarType::Uuid:
      return "uuid";
    case ScalarType::Jsonb:
      return "jsonb";
  }
  // Reached only for a value outside the enumerators named in the switch.
  return "value";
}

std::string_view as_chars(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::expected<std::string, std::string> utf8_text(Bytes bytes) {
  const auto text = as_chars(bytes);
  if (auto error = utf8_error(text)) {
    return std::unexpected(std::move(*error));
  }
  return std::string(text);
}

std::expected<std::string, std::string> json_text(Bytes bytes, bool binary_jsonb) {
  if (binary_jsonb) {
    // Binary jsonb is rejected when it is empty or has another version. After the version byte,
    // the rest is plain JSON text, compacted the same way as json.
    if (bytes.empty() || bytes[0] != kJsonbVersion) {
      return std::unexpected("unsupported PostgreSQL jsonb version");
    }
    bytes = bytes.subspan(1);
  }
  return compact_json(as_chars(bytes));
}

std::string uuid_text(Bytes bytes) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 groups of hex digits;
    // scalar_text checks for exactly 16 bytes first.
    if (index == 4 || index == 6 || index == 8 || index == 10) {
      text += '-';
    }
    text += kHex[bytes[index] >> 4];
    text += kHex[bytes[index] & 0x0F];
  }
  return text;
}

std::expected<std::string, std::string> temporal_text(ScalarType type, Bytes bytes,
                                                      ValueSite site) {
  WireReader reader(bytes);
  // A date is a 32-bit day count after 2000-01-01; its largest and smallest values stand for
  // infinity and -infinity.
  if (type == ScalarType::Date) {
    const auto days = reader.read_i32();
    if (!days || reader.remaining() != 0) {
      return std::unexpected(invalid_value_message(type, site));
    }
    if (*days == std::numeric_limits<std::int32_t>::max()) {
      return "infinity";
    }
    if (*days == std::numeric_limits<std::int32_t>::min()) {
      return "-infinity";
    }
    // Adding kPgEpochDays rebases the count to 1970-01-01 for date_text, so 0 shows as 2000-01-01.
    return date_text(*days + kPgEpochDays);
  }
  // Times and timestamps are 64-bit microsecond counts; any length other than exactly 8 bytes
  // fails.
  const auto micros = reader.read_i64();
  if (!micros || reader.remaining() != 0) {
    return std::unexpected(invalid_value_message(type, site));
  }
  if (type == ScalarType::Time) {
    // 24:00:00 is a valid time of day on the server.
    if (*micros < 0 || *micros > kMicrosPerDay) {
      return std::unexpected(invalid_value_message(type, site));
    }
    return time_of_day_text(*micros);
  }
  // The 64-bit limits stand for the infinite timestamps; every other value counts microseconds
  // after 2000-01-01.
  if (*micros == std::numeric_limits<std::int64_t>::max()) {
    return "infinity";
  }
  if (*micros == std::numeric_limits<std::int64_t>::min()) {
    return "-infinity";
  }
  if (type == ScalarType::Timestamp) {
    return timestamp_text(*micros, ' ');
  }
  // timestamptz values are instants in UTC, so they show as RFC 3339 with a T separator and a
  // fixed +00:00.
  return timestamp_text(*micros, 'T') + "+00:00";
}

}  // namespace

std::string invalid_value_message(ScalarType type, ValueSite site) {
  std::string message = "invalid PostgreSQL ";
  message += type_label(type);
  message += site == ValueSite::Cell ? " value" : " array element";
  return message;
}

std::optional<ScalarType> scalar_type(std::uint32_t oid) {
  switch (oid) {
    case pg_oid::kBool:
      return ScalarType::Bool;
    case pg_oid::kName:
      return ScalarType::Name;
    case pg_oid::kInt8:
      return ScalarType::Int8;
    case pg_oid::kInt2:
      return ScalarType::Int2;
    case pg_oid::kInt4:
      return ScalarType::Int4;
    case pg_oid::kText:
      return ScalarType::Text;
    case pg_oid::kJson:
      return ScalarType::Json;
    case pg_oid::kFloat4:
      return ScalarType::Float4;
    case pg_oid::kFloat8:
      return ScalarType::Float8;
    case pg_oid::kBpchar:
      return ScalarType::Bpchar;
    case pg_oid::kVarchar:
      return ScalarType::Varchar;
    case pg_oid::kDate:
      return ScalarType::Date;
    case pg_oid::kTime:
      return ScalarType::Time;
    case pg_oid::kTimestamp:
      return ScalarType::Timestamp;
    case pg_oid::kTimestamptz:
      return ScalarType::Timestamptz;
    case pg_oid::kNumeric:
      return ScalarType::Numeric;
    case pg_oid::kUuid:
      return ScalarType::Uuid;
    case pg_oid::kJsonb:
      return ScalarType::Jsonb;
    default:
      return std::nullopt;
  }
}

// Reads 2, 4 or 8 bytes according to the type and widens the result to int64. A non-integer type
// leaves value empty, and leftover bytes after the read fail too, so a 4-byte Int2 is invalid.
std::expected<std::int64_t, std::string> decode_integer(ScalarType type, Bytes bytes,
                                                        ValueSite site) {
  WireReader reader(bytes);
  std::optional<std::int64_t> value;
  switch (type) {
    case ScalarType::Int2:
      value = reader.read_i16();
      break;
    case ScalarType::Int4:
      value = reader.read_i32();
      break;
    case ScalarType::Int8:
      value = reader.read_i64();
      break;
    default:
      break;
  }
  if (!value || reader.remaining() != 0) {
    return std::unexpected(invalid_value_message(type, site));
  }
  return *value;
}

std::expected<double, std::string> decode_float(ScalarType type, Bytes bytes, ValueSite site) {
  WireReader reader(bytes);
  // The size is checked before the read, so the read has all the bytes it needs; bit_cast then
  // reinterprets the integer's bits as a float or double.
  if (type == ScalarType::Float4 && bytes.size() == 4) {
    return static_cast<double>(std::bit_cast<float>(*reader.read_u32()));
  }
  if (type == ScalarType::Float8 && bytes.size() == 8) {
    return std::bit_cast<double>(*reader.read_u64());
  }
  return std::unexpected(invalid_value_message(type, site));
}

std::expected<std::string, std::string> scalar_text(ScalarType type, Bytes bytes, ValueSite site) {
  switch (type) {
    case ScalarType::Bool:
      // Binary bool is a single byte holding 0 or 1; anything else is invalid.
      if (bytes.size() != 1 || bytes[0] > 1) {
        return std::unexpected(invalid_value_message(type, site));
      }
      return bytes[0] == 1 ? "true" : "false";
    case ScalarType::Int2:
    case ScalarType::Int4:
    case ScalarType::Int8: {
      const auto value = decode_integer(type, bytes, site);
      if (!value) {
        return std::unexpected(value.error());
      }
      return std::to_string(*value);
    }
    case ScalarType::Float4:
    case ScalarType::Float8: {
      const auto value = decode_float(type, bytes, site);
      if (!value) {
        return std::unexpected(value.error());
      }
      return float_text(*value, type == ScalarType::Float4);
    }
    case ScalarType::Name:
    case ScalarType::Text:
    case ScalarType::Bpchar:
    case ScalarType::Varchar:
      return utf8_text(bytes);
    case ScalarType::Json:
      return json_text(bytes, false);
    case ScalarType::Jsonb:
      return json_text(bytes, true);
    case ScalarType::Numeric: {
      // PgNumeric's own failure message passes through unchanged rather than being replaced by
      // invalid_value_message.
      auto value = PgNumeric::decode(bytes);
      if (!value) {
        return std::unexpected(std::move(value.error()));
      }
      return value->text();
    }
    case ScalarType::Uuid:
      if (bytes.size() != 16) {
        return std::unexpected(invalid_value_message(type, site));
      }
      return uuid_text(bytes);
    case ScalarType::Date:
    case ScalarType::Time:
    case ScalarType::Timestamp:
    case ScalarType::Timestamptz:
      return temporal_text(type, bytes, site);
  }
  // Reached only for values outside the enumerators.
  return std::unexpected(invalid_value_message(type, site));
}

}  // namespace db_client::pg_detail
