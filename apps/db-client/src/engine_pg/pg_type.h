// PostgreSQL type descriptions as the engine needs them to convert values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace db_client {

// Type OIDs the engine decodes itself (fixed by the server's bootstrap catalog).
namespace pg_oid {
inline constexpr std::uint32_t kBool = 16;
inline constexpr std::uint32_t kBytea = 17;
inline constexpr std::uint32_t kName = 19;
inline constexpr std::uint32_t kInt8 = 20;
inline constexpr std::uint32_t kInt2 = 21;
inline constexpr std::uint32_t kInt4 = 23;
inline constexpr std::uint32_t kText = 25;
inline constexpr std::uint32_t kOid = 26;
inline constexpr std::uint32_t kJson = 114;
inline constexpr std::uint32_t kFloat4 = 700;
inline constexpr std::uint32_t kFloat8 = 701;
inline constexpr std::uint32_t kBpchar = 1042;
inline constexpr std::uint32_t kVarchar = 1043;
inline constexpr std::uint32_t kDate = 1082;
inline constexpr std::uint32_t kTime = 1083;
inline constexpr std::uint32_t kTimestamp = 1114;
inline constexpr std::uint32_t kTimestamptz = 1184;
inline constexpr std::uint32_t kNumeric = 1700;
inline constexpr std::uint32_t kUuid = 2950;
inline constexpr std::uint32_t kJsonb = 3802;
}  // namespace pg_oid

// One type as described by pg_type. An array type is one that some type names as its
// `typarray`; that type is the array's element type.
struct PgType {
  std::uint32_t oid = 0;
  std::string name;               // typname: "int4", "_int4", "mood", ...
  std::uint32_t element_oid = 0;  // the declared element type of an array type; 0 otherwise
  std::string element_name;       // that element type's typname; empty for non-arrays
  char element_delimiter = ',';   // between elements in the array's text form (box uses ';')

  bool is_array() const { return element_oid != 0; }
  friend bool operator==(const PgType&, const PgType&) = default;
};

// How the session writes dates and times in text, from the DateStyle the server reports.
enum class PgDateStyle : std::uint8_t {
  Iso,    // "ISO, ...": a timestamptz carries its numeric UTC offset
  Other,  // SQL, Postgres or German: zones by abbreviation, so the UTC instant is not known
};

// The style of the server's DateStyle report ("ISO, MDY"); Iso, the server's default, when the
// server reported none.
PgDateStyle pg_date_style(const char* reported);

// The description of a built-in type the engine decodes (or an array of one, or bytea), or
// nullopt for every other OID, which the engine then looks up in the server's pg_type.
std::optional<PgType> builtin_pg_type(std::uint32_t oid);

}  // namespace db_client
