/*
 * Describes the built-in types the engine decodes and their array types, using a fixed table
 * searched linearly. It also sorts the server's DateStyle report into ISO or not.
 */
#include "engine_pg/pg_type.h"

#include <array>
#include <string_view>

namespace db_client {
namespace {

// Pairs an element type's OID with the OID of its array type.
struct BuiltinType {
  std::uint32_t oid;
  std::uint32_t array_oid;
  std::string_view name;
};

// The element types the engine decodes, bytea, oid, and the OIDs of their array types.
constexpr std::array<BuiltinType, 20> kBuiltinTypes{{
    {pg_oid::kBool, 1000, "bool"},
    {pg_oid::kBytea, 1001, "bytea"},
    {pg_oid::kName, 1003, "name"},
    {pg_oid::kInt8, 1016, "int8"},
    {pg_oid::kInt2, 1005, "int2"},
    {pg_oid::kInt4, 1007, "int4"},
    {pg_oid::kText, 1009, "text"},
    {pg_oid::kOid, 1028, "oid"},
    {pg_oid::kJson, 199, "json"},
    {pg_oid::kFloat4, 1021, "float4"},
    {pg_oid::kFloat8, 1022, "float8"},
    {pg_oid::kBpchar, 1014, "bpchar"},
    {pg_oid::kVarchar, 1015, "varchar"},
    {pg_oid::kDate, 1182, "date"},
    {pg_oid::kTime, 1183, "time"},
    {pg_oid::kTimestamp, 1115, "timestamp"},
    {pg_oid::kTimestamptz, 1185, "timestamptz"},
    {pg_oid::kNumeric, 1231, "numeric"},
    {pg_oid::kUuid, 2951, "uuid"},
    {pg_oid::kJsonb, 3807, "jsonb"},
}};

}  // namespace

PgDateStyle pg_date_style(const char* reported) {
  // A prefix test, so "ISO, MDY" gives Iso and "SQL, DMY" gives Other. No report at all counts as
  // ISO.
  if (reported == nullptr || std::string_view(reported).starts_with("ISO")) {
    return PgDateStyle::Iso;
  }
  return PgDateStyle::Other;
}

std::optional<PgType> builtin_pg_type(std::uint32_t oid) {
  for (const auto& builtin : kBuiltinTypes) {
    if (builtin.oid == oid) {
      // Each table entry uses ',' as its element delimiter.
      return PgType{oid, std::string(builtin.name), 0, {}, ','};
    }
    if (builtin.array_oid == oid) {
      // An array is named by an underscore plus the element name. For example, 1007 gives "_int4"
      // with element 23 "int4", and the nonzero element_oid makes is_array() true.
      return PgType{oid, "_" + std::string(builtin.name), builtin.oid, std::string(builtin.name),
                    ','};
    }
  }
  return std::nullopt;
}

}  // namespace db_client
