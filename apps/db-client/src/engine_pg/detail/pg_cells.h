// Conversion of one non-NULL column value, in the binary or the text form, into a result cell.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine_pg/pg_type.h"
#include "model/cell_value.h"

namespace db_client::pg_detail {

// Whether the engine reads the type's binary form: bytea, the scalar types of pg_scalar.h
// and arrays of those, but for timestamptz (shown in the session's time zone, which only its
// text carries). A statement with any other column is read in text.
bool has_binary_decoder(const PgType& type);

// Arrays become their PgArray text, bytea its length, bool "true"/"false", int2/4/8 Integer,
// float4/8 Float, the other decodable types their text, and every other type
// "<typname: binary value>". Fails with the decoder's message on malformed bytes.
std::expected<CellValue, std::string> pg_cell(const PgType& type,
                                              std::span<const std::uint8_t> bytes);

// The same cells from the value's text form; every type without a decoder shows the server's
// text as it stands. Fails with the reader's message on text the server does not write.
std::expected<CellValue, std::string> pg_text_cell(const PgType& type, std::string_view text,
                                                   PgDateStyle date_style);

}  // namespace db_client::pg_detail
