#include "engine_pg/detail/pg_scalar.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine_pg/detail/wire_reader.h"
#include "engine_pg/pg_numeric.h"
#include "engine_pg/pg_type.h"
#include "model/utf8.h"

namespace db_client::pg_detail {
namespace {

// The server's epoch for dates and timestamps, 2000-01-01, in days after 1970-01-01.
constexpr std::int64_t kPgEpochDays = 10'957;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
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
  return "value";
}

std::string invalid(ScalarType type, ValueSite site) {
  std::string message = "invalid PostgreSQL ";
  message += type_label(type);
  message += site == ValueSite::Cell ? " value" : " array element";
  return message;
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

// The shortest digits that read back as the same value (as a float for single precision),
// written out without an exponent: 1e20 gives 100000000000000000000, 2.5e-3 gives 0.0025.
std::string float_text(double value, bool single_precision) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  std::array<char, 32> buffer{};
  const auto converted =
      single_precision ? std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                       static_cast<float>(value), std::chars_format::scientific)
                       : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), converted.ptr);
  const std::size_t exponent_mark = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, exponent_mark);
  int exponent = 0;
  std::from_chars(scientific.data() + exponent_mark + 2, scientific.data() + scientific.size(),
                  exponent);
  if (scientific[exponent_mark + 1] == '-') {
    exponent = -exponent;
  }
  std::string text;
  if (mantissa.starts_with('-')) {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char character : mantissa) {
    if (character != '.') {
      digits += character;
    }
  }
  // The digits are d.ddd × 10^exponent: this many of them stand before the decimal point.
  const int integer_digits = exponent + 1;
  const int digit_count = static_cast<int>(digits.size());
  if (integer_digits <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-integer_digits), '0') + digits;
  } else if (integer_digits >= digit_count) {
    text += digits + std::string(static_cast<std::size_t>(integer_digits - digit_count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(integer_digits)) + "." +
            digits.substr(static_cast<std::size_t>(integer_digits));
  }
  return text;
}

std::expected<std::string, std::string> json_text(Bytes bytes, bool binary_jsonb) {
  if (binary_jsonb) {
    if (bytes.empty() || bytes[0] != kJsonbVersion) {
      return std::unexpected("unsupported PostgreSQL jsonb version");
    }
    bytes = bytes.subspan(1);
  }
  // ordered_json keeps the keys in the order the server sent them.
  try {
    return nlohmann::ordered_json::parse(as_chars(bytes)).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::string uuid_text(Bytes bytes) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index == 4 || index == 6 || index == 8 || index == 10) {
      text += '-';
    }
    text += kHex[bytes[index] >> 4];
    text += kHex[bytes[index] & 0x0F];
  }
  return text;
}

// Floor division, for days and microseconds before the epoch.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count relative to 1970-01-01 (H. Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

void append_padded(std::string& text, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    text.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  text += digits;
}

// YYYY-MM-DD; a year outside 0..9999 carries its sign and is padded to five characters.
std::string date_text(std::int64_t days_since_unix_epoch) {
  const CivilDate date = civil_from_days(days_since_unix_epoch);
  std::string text;
  if (date.year >= 0 && date.year <= 9999) {
    append_padded(text, date.year, 4);
  } else {
    text += date.year < 0 ? '-' : '+';
    append_padded(text, date.year < 0 ? -date.year : date.year, 4);
  }
  text += '-';
  append_padded(text, date.month, 2);
  text += '-';
  append_padded(text, date.day, 2);
  return text;
}

// HH:MM:SS, then ".mmm" or ".uuuuuu" (the fewest digits that are exact) when not whole.
std::string time_of_day_text(std::int64_t micros) {
  std::string text;
  append_padded(text, micros / (3600 * kMicrosPerSecond), 2);
  text += ':';
  append_padded(text, micros / (60 * kMicrosPerSecond) % 60, 2);
  text += ':';
  append_padded(text, micros / kMicrosPerSecond % 60, 2);
  const std::int64_t fraction = micros % kMicrosPerSecond;
  if (fraction != 0) {
    text += '.';
    if (fraction % 1000 == 0) {
      append_padded(text, fraction / 1000, 3);
    } else {
      append_padded(text, fraction, 6);
    }
  }
  return text;
}

std::string timestamp_text(std::int64_t micros_since_pg_epoch, char separator) {
  const std::int64_t days = floor_div(micros_since_pg_epoch, kMicrosPerDay);
  // The remainder, not micros - days * kMicrosPerDay, which overflows near the int64 limits.
  std::int64_t micros_of_day = micros_since_pg_epoch % kMicrosPerDay;
  if (micros_of_day < 0) {
    micros_of_day += kMicrosPerDay;
  }
  return date_text(days + kPgEpochDays) + separator + time_of_day_text(micros_of_day);
}

std::expected<std::string, std::string> temporal_text(ScalarType type, Bytes bytes,
                                                      ValueSite site) {
  WireReader reader(bytes);
  if (type == ScalarType::Date) {
    const auto days = reader.read_i32();
    if (!days || reader.remaining() != 0) {
      return std::unexpected(invalid(type, site));
    }
    if (*days == std::numeric_limits<std::int32_t>::max()) {
      return "infinity";
    }
    if (*days == std::numeric_limits<std::int32_t>::min()) {
      return "-infinity";
    }
    return date_text(*days + kPgEpochDays);
  }
  const auto micros = reader.read_i64();
  if (!micros || reader.remaining() != 0) {
    return std::unexpected(invalid(type, site));
  }
  if (type == ScalarType::Time) {
    // 24:00:00 is a valid time of day on the server.
    if (*micros < 0 || *micros > kMicrosPerDay) {
      return std::unexpected(invalid(type, site));
    }
    return time_of_day_text(*micros);
  }
  if (*micros == std::numeric_limits<std::int64_t>::max()) {
    return "infinity";
  }
  if (*micros == std::numeric_limits<std::int64_t>::min()) {
    return "-infinity";
  }
  if (type == ScalarType::Timestamp) {
    return timestamp_text(*micros, ' ');
  }
  return timestamp_text(*micros, 'T') + "+00:00";
}

}  // namespace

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
    return std::unexpected(invalid(type, site));
  }
  return *value;
}

std::expected<double, std::string> decode_float(ScalarType type, Bytes bytes, ValueSite site) {
  WireReader reader(bytes);
  if (type == ScalarType::Float4 && bytes.size() == 4) {
    return static_cast<double>(std::bit_cast<float>(*reader.read_u32()));
  }
  if (type == ScalarType::Float8 && bytes.size() == 8) {
    return std::bit_cast<double>(*reader.read_u64());
  }
  return std::unexpected(invalid(type, site));
}

std::expected<std::string, std::string> scalar_text(ScalarType type, Bytes bytes, ValueSite site) {
  switch (type) {
    case ScalarType::Bool:
      if (bytes.size() != 1 || bytes[0] > 1) {
        return std::unexpected(invalid(type, site));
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
      auto value = PgNumeric::decode(bytes);
      if (!value) {
        return std::unexpected(std::move(value.error()));
      }
      return value->text();
    }
    case ScalarType::Uuid:
      if (bytes.size() != 16) {
        return std::unexpected(invalid(type, site));
      }
      return uuid_text(bytes);
    case ScalarType::Date:
    case ScalarType::Time:
    case ScalarType::Timestamp:
    case ScalarType::Timestamptz:
      return temporal_text(type, bytes, site);
  }
  return std::unexpected(invalid(type, site));
}

}  // namespace db_client::pg_detail
