// Decoder of the binary array wire format, producing the grid's display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine_pg/pg_type.h"

namespace db_client {

// A decoded array value (from its binary or its text form); its only output is its display
// text. One dimension counted from 1 shows as a list, "[1, NULL, 3]"; the empty array as "[]";
// every other shape as PostgreSQL (and psql) writes it, "{{1,2},{3,4}}" or "[2:3]={7,8}", its
// elements' display texts quoted where PostgreSQL would quote them. Arrays that are not shown
// element by element show a "<int4[]: ...>" note; a text longer than kMaxArrayTextBytes is cut
// and ends in its closing bracket or braces and "… [truncated]".
class PgArray {
 public:
  static constexpr std::size_t kMaxDisplayElements = 100'000;
  static constexpr std::size_t kMaxArrayTextBytes = 16'384;

  // Decodes one value's raw bytes given the column's type, which must be an array type whose
  // declared element type matches the value's. Fails with the decoder's message on malformed
  // bytes; every element is validated even after the text is cut. More than
  // kMaxDisplayElements elements in all shows the display-limit note.
  static std::expected<PgArray, std::string> decode(const PgType& column_type,
                                                    std::span<const std::uint8_t> bytes);

  // The same display text from the value's text form, for statements the server answers in
  // text: "{1,NULL,3}", "{}", "[0:1]={a,\"b c\"}", "{{1,2},{3,4}}". Elements are read as
  // pg_detail::scalar_text_from_text reads cells. Fails with "invalid PostgreSQL array text"
  // on text the server does not write (ragged levels, bounds that disagree with the levels,
  // more than 6 dimensions), or with an element's message.
  static std::expected<PgArray, std::string> from_text(const PgType& column_type,
                                                       std::string_view text,
                                                       PgDateStyle date_style);

  const std::string& text() const { return text_; }

 private:
  explicit PgArray(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// "int4[]" for "_int4"; any name without the leading underscore stays as it is.
std::string pg_array_display_name(const std::string& type_name);

}  // namespace db_client
