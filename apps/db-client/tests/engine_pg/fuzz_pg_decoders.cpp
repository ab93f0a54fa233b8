// libFuzzer target: arbitrary bytes through PgNumeric and PgArray (as every supported element
// type's array, and as a column that is no array), and the same bytes as the server's text
// form through the text readers of cells and arrays. Each call gives a text or an error; the
// sanitizers catch anything else, and the checks below trap on a broken property.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine_pg/detail/pg_cells.h"
#include "engine_pg/detail/pg_text_scalar.h"
#include "engine_pg/pg_array.h"
#include "engine_pg/pg_numeric.h"
#include "engine_pg/pg_type.h"
#include "model/utf8.h"

namespace {

using db_client::pg_detail::ScalarType;

constexpr std::uint32_t kArrayTypeOids[] = {1000, 1003, 1016, 1005, 1007, 1009, 199,
                                            1021, 1022, 1014, 1015, 1182, 1183, 1115,
                                            1185, 1231, 2951, 3807, 1001, 23};

// Scalar types with a reader, bytea, and two types shown as the server's text (oid, interval).
constexpr std::uint32_t kCellTypeOids[] = {16,   17,   19,   20,   21,   23,   25,
                                           26,   114,  700,  701,  1042, 1043, 1082,
                                           1083, 1114, 1184, 1186, 1700, 2950, 3802};

constexpr db_client::PgDateStyle kDateStyles[] = {db_client::PgDateStyle::Iso,
                                                  db_client::PgDateStyle::Other};

void check(bool property) {
  if (!property) {
    __builtin_trap();
  }
}

// A date, time or timestamp the engine shows in the ISO layout (a four-digit year, no sign)
// reads back as itself.
void check_reads_back(ScalarType type, const std::string& shown) {
  const bool iso_layout = !shown.empty() && shown[0] >= '0' && shown[0] <= '9';
  if ((type == ScalarType::Date || type == ScalarType::Time || type == ScalarType::Timestamp) &&
      iso_layout) {
    const auto again = db_client::pg_detail::scalar_text_from_text(
        type, shown, db_client::pg_detail::ValueSite::Cell, db_client::PgDateStyle::Iso);
    check(again.has_value() && *again == shown);
  }
}

void fuzz_text_forms(std::string_view text) {
  for (const auto date_style : kDateStyles) {
    for (std::uint32_t oid : kCellTypeOids) {
      const auto type = db_client::builtin_pg_type(oid).value_or(
          db_client::PgType{oid, std::to_string(oid), 0, {}, ','});
      const auto cell = db_client::pg_detail::pg_text_cell(type, text, date_style);
      if (cell && std::holds_alternative<std::string>(*cell)) {
        const auto& shown = std::get<std::string>(*cell);
        check(db_client::is_valid_utf8(shown));
        if (const auto scalar = db_client::pg_detail::scalar_type(oid);
            scalar && date_style == db_client::PgDateStyle::Iso) {
          check_reads_back(*scalar, shown);
        }
      }
    }
    for (std::uint32_t array_oid : kArrayTypeOids) {
      const auto type = db_client::builtin_pg_type(array_oid);
      const auto array = db_client::PgArray::from_text(*type, text, date_style);
      if (array) {
        check(array->text().size() <= db_client::PgArray::kMaxArrayTextBytes);
        check(db_client::is_valid_utf8(array->text()));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)db_client::PgNumeric::decode(bytes);
  // The value's own element OID field decides which element decoder runs, so pick the column
  // type that matches it when there is one, so the fuzzer reaches every element decoder.
  const std::uint32_t element_oid = size >= 12
                                        ? static_cast<std::uint32_t>(data[8]) << 24 |
                                              static_cast<std::uint32_t>(data[9]) << 16 |
                                              static_cast<std::uint32_t>(data[10]) << 8 | data[11]
                                        : 0;
  for (std::uint32_t array_oid : kArrayTypeOids) {
    const auto type = db_client::builtin_pg_type(array_oid);
    if (type && (type->element_oid == element_oid || !type->is_array())) {
      (void)db_client::PgArray::decode(*type, bytes);
    }
  }
  fuzz_text_forms({reinterpret_cast<const char*>(data), size});
  return 0;
}
