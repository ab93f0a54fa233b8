/*
 * Turns query cells into the text and order the result grid shows, and sorts declared column type
 * names into kinds. cell_text renders each alternative, with floats trimmed by float_text.
 * compare_cells relies on ascending_order, which ranks missing cells first, then Null cells, then
 * compares numerically when both cells are numbers and otherwise compares lower-cased display
 * texts. column_kind stands apart and looks only at the type name.
 */
#include "model/cell_value.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace db_client {
namespace {

// A cell stays as small as a string plus the tag; the grid holds up to 100,000 of them.
static_assert(std::variant_size_v<CellValue> == 5);
static_assert(sizeof(CellValue) <= sizeof(std::string) + sizeof(std::uint64_t));

// Fixed notation with `decimals` digits after the point. The buffer fits the largest double
// (309 integral digits) with six decimals.
std::string fixed_text(double value, int decimals) {
  std::array<char, 400> buffer{};
  const auto converted = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
  return std::string(buffer.data(), converted.ptr);
}

std::string float_text(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  // Integral values below 1e15 keep one decimal, so 3 reads "3.0" and stays visibly a float.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fixed_text(value, 1);
  }
  // Other values get six decimals and lose trailing zeros: 0.1 gives "0.100000" then "0.1"; 1e15
  // gives "1000000000000000.000000", then "1000000000000000." and finally "1000000000000000" once
  // the bare point goes.
  std::string text = fixed_text(value, 6);
  while (!text.empty() && text.back() == '0') {
    text.pop_back();
  }
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  return text;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// Full Unicode lower-casing (context-sensitive, e.g. a word-final capital sigma), independent
// of the user's locale. Ill-formed UTF-8 sequences are passed through unchanged.
std::string unicode_lower(std::string_view text) {
  // Pure ASCII text only needs A to Z mapped, which matches the full mapping for those bytes and
  // skips ICU.
  if (is_ascii(text)) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char byte) {
      return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
    });
    return lowered;
  }
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) {
    // Only a text beyond ICU's 2 GiB index range gets here; compare it as it is.
    return std::string(text);
  }
  return lowered;
}

std::weak_ordering ascending_order(const CellValue* left, const CellValue* right) {
  // A missing cell sorts first: comparing the two presence flags gives less when only left is
  // missing and equal when both are.
  if (left == nullptr || right == nullptr) {
    return (left != nullptr) <=> (right != nullptr);
  }
  const bool left_null = std::holds_alternative<NullCell>(*left);
  const bool right_null = std::holds_alternative<NullCell>(*right);
  if (left_null || right_null) {
    // The swapped operands put a Null before any non-Null value: a Null left gives false <=> true,
    // which is less.
    return right_null <=> left_null;
  }
  // Integers beyond 2^53 round in the conversion, so 9007199254740993 and 9007199254740992 tie.
  const auto left_number = cell_number(*left);
  const auto right_number = cell_number(*right);
  // A number against text falls through to the text comparison, so integer 10 against text "9"
  // compares "10" with "9" and sorts first.
  if (left_number && right_number) {
    // partial_order is unordered exactly when a NaN is involved; such cells tie.
    const std::partial_ordering numeric = *left_number <=> *right_number;
    if (numeric == std::partial_ordering::less) {
      return std::weak_ordering::less;
    }
    if (numeric == std::partial_ordering::greater) {
      return std::weak_ordering::greater;
    }
    return std::weak_ordering::equivalent;
  }
  // Bytes cells compare by their "«N bytes»" text, so "«12 bytes»" sorts before "«9 bytes»"
  // because the digits compare as text.
  const std::string left_text = unicode_lower(cell_text(*left));
  const std::string right_text = unicode_lower(cell_text(*right));
  return std::string_view(left_text) <=> std::string_view(right_text);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string cell_text(const CellValue& cell) {
  return std::visit(
      [](const auto& value) -> std::string {
        using Alternative = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Alternative, NullCell>) {
          return "NULL";
        } else if constexpr (std::is_same_v<Alternative, std::int64_t>) {
          return std::to_string(value);
        } else if constexpr (std::is_same_v<Alternative, double>) {
          return float_text(value);
        } else if constexpr (std::is_same_v<Alternative, std::string>) {
          return value;
        } else {
          // Only the stored length is shown, so a cell whose bytes were not kept displays the same
          // as one whose bytes were.
          return "«" + std::to_string(value.length) + " bytes»";
        }
      },
      cell);
}

std::optional<double> cell_number(const CellValue& cell) {
  if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
    return static_cast<double>(*integer);
  }
  if (const auto* real = std::get_if<double>(&cell)) {
    return *real;
  }
  return std::nullopt;
}

std::weak_ordering compare_cells(const CellValue* left, const CellValue* right,
                                 SortDirection direction) {
  const std::weak_ordering order = ascending_order(left, right);
  // Reversing with 0 <=> order flips every answer, so in descending order missing and Null cells
  // come last.
  return direction == SortDirection::Descending ? 0 <=> order : order;
}

ColumnKind column_kind(std::string_view declared_type) {
  // Only ASCII letters are upper-cased; other bytes pass through unchanged to the substring checks
  // below.
  std::string upper(declared_type);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
  });
  // The checks run in this order and the first match wins: "DOUBLE PRECISION" is Real,
  // "VARCHAR(20)" is Text, "DATETIME" is Temporal, "DECIMAL(10,2)" is Numeric.
  if (contains(upper, "INT")) {
    return ColumnKind::Integer;
  }
  if (contains(upper, "BOOL")) {
    return ColumnKind::Boolean;
  }
  if (contains(upper, "CHAR") || contains(upper, "CLOB") || contains(upper, "TEXT")) {
    return ColumnKind::Text;
  }
  if (contains(upper, "BLOB") || upper.empty()) {
    return ColumnKind::Blob;
  }
  if (contains(upper, "REAL") || contains(upper, "FLOA") || contains(upper, "DOUB")) {
    return ColumnKind::Real;
  }
  if (contains(upper, "DATE") || contains(upper, "TIME")) {
    return ColumnKind::Temporal;
  }
  if (contains(upper, "NUMERIC") || contains(upper, "DECIMAL") || contains(upper, "MONEY")) {
    return ColumnKind::Numeric;
  }
  return ColumnKind::Other;
}

}  // namespace db_client
