// Conversion of one text-protocol value into a result cell, decided by its column's type code.
#pragma once

#include <optional>
#include <string_view>

#include "model/cell_value.h"

namespace db_client {

// A protocol column type code as Connector/C reports it (enum_field_types: 1 TINY, 3 LONG,
// 5 DOUBLE, 246 NEWDECIMAL, ...).
using MysqlTypeCode = unsigned;

// `value` nullopt is SQL NULL and gives Null. Bytes that are not valid UTF-8 give Bytes with
// their length. Otherwise, for TINY, SHORT, LONG, LONGLONG, INT24 and YEAR: Integer when the
// text is an optional sign and decimal digits fitting a signed 64-bit integer; for FLOAT and
// DOUBLE: Float when the text is a decimal floating-point number; Text in every other case,
// including a column without type information (`type_code` nullopt). Never fails.
CellValue mysql_text_cell(std::optional<MysqlTypeCode> type_code,
                          std::optional<std::string_view> value);

// A BIT(`width`) value (its bytes, most significant first) as MySQL writes a bit literal:
// "b'" and the low `width` bits, most significant first, then "'" (BIT(8) holding 1 gives
// b'00000001'). A width of 0, or above the bits the bytes hold, shows every bit given.
std::string mysql_bit_text(std::string_view bytes, unsigned long width);

}  // namespace db_client
