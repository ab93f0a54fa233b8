// One cell of a query result, its display text, its sort order, and the classification of
// declared column type names.
#pragma once

#include <compare>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace db_client {

// SQL NULL.
struct NullCell {
  friend bool operator==(NullCell, NullCell) = default;
};

// A binary value: its length, and its bytes when the engine kept them (shared and never
// changed, so a cell stays small and copies cheaply; null when not kept).
struct BytesCell {
  std::uint64_t length = 0;
  std::shared_ptr<const std::string> data = nullptr;
  // The kept bytes, or none.
  const std::string* bytes() const { return data && data->size() == length ? data.get() : nullptr; }
  friend bool operator==(const BytesCell& left, const BytesCell& right) {
    return left.length == right.length && (left.data == right.data || (left.data && right.data &&
                                                                        *left.data == *right.data));
  }
};

// A binary value that keeps its bytes.
inline BytesCell kept_bytes(std::string bytes) {
  const std::uint64_t length = bytes.size();
  return {length, std::make_shared<const std::string>(std::move(bytes))};
}

// Exactly five alternatives: Null, Integer (signed 64-bit), Float (double; single precision
// is widened), Text (UTF-8, owned; also decimals, dates, JSON, booleans "true"/"false"),
// Bytes. A cell's size is fixed; text and kept bytes live on the heap.
using CellValue = std::variant<NullCell, std::int64_t, double, std::string, BytesCell>;

// The display text used by the grid, the CSV writer and the sort order alike:
// "NULL", decimal integers, floats with one decimal when integral and below 1e15 in
// magnitude else six decimals with trailing zeros (and a bare ".") removed, "NaN", "inf",
// "-inf", text unchanged, and "«N bytes»" for binary values.
std::string cell_text(const CellValue& cell);

// Integer converted to double, Float as is; nullopt for every other alternative.
std::optional<double> cell_number(const CellValue& cell);

enum class SortDirection : std::uint8_t { Ascending, Descending };

// Sort order of the result grid. nullptr stands for a missing cell (a row shorter than the
// sort column). Missing < Null < everything else; two numbers compare numerically (equal when
// either is NaN); otherwise the Unicode-lower-cased display texts compare byte by byte.
// Descending reverses the answer. Use with a stable sort so equal rows keep result order.
// A NaN ties with every number, so around NaN the order is not transitive; the comparison is
// still deterministic, which is all std::stable_sort needs to stay within bounds.
std::weak_ordering compare_cells(const CellValue* left, const CellValue* right,
                                 SortDirection direction = SortDirection::Ascending);

// Classification of a declared column type; stored with every catalog column.
enum class ColumnKind : std::uint8_t {
  Integer,
  Real,
  Text,
  Blob,
  Boolean,
  Temporal,
  Numeric,
  Other
};

// Classifies a declared type name by the substrings of its ASCII upper-case form
// ("INT" first, ...; an empty name is Blob). Total: any input gives a kind.
ColumnKind column_kind(std::string_view declared_type);

}  // namespace db_client
