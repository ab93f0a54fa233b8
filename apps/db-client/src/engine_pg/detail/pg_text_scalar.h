// Readers of the server's text forms of the scalar types the engine shows, for statements the
// server answers in text. Each gives exactly what the binary decoders of pg_scalar.h give for
// the same value, except timestamptz: its text is in the session's time zone, which its
// binary form does not know, and it is shown as it stands (the engine reads it only in text).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine_pg/detail/pg_scalar.h"
#include "engine_pg/pg_type.h"

namespace db_client::pg_detail {

// Integer of an Int2, Int4 or Int8 value's decimal text.
std::expected<std::int64_t, std::string> parse_integer_text(ScalarType type, std::string_view text,
                                                            ValueSite site);
// Float4 (read in single precision, then widened) or Float8 value of its text ("1.5",
// "1e+300", "NaN", "Infinity", "-Infinity"). The server's text is exact while
// extra_float_digits is at least 1, its default.
std::expected<double, std::string> parse_float_text(ScalarType type, std::string_view text,
                                                    ValueSite site);

// The byte count of a bytea value from its hex ("\x0a0b") or escape ("a\\\001") text.
std::expected<std::uint64_t, std::string> bytea_text_length(std::string_view text);

// The display text of any scalar value from its text, as scalar_text() gives it from the
// binary form. Dates and timestamps are read in the ISO style; under PgDateStyle::Other their
// text is shown as the server wrote it, and a timestamptz's valid text always is.
std::expected<std::string, std::string> scalar_text_from_text(ScalarType type,
                                                              std::string_view text, ValueSite site,
                                                              PgDateStyle date_style);

}  // namespace db_client::pg_detail
