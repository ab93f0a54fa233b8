/*
 * Checks how typed text for a cell becomes the value stored for a column, chosen by the column's
 * type name, along with the boolean toggle and the read-only rule. column_of builds each column's
 * kind with column_kind, so every case goes through the same type classification. Whole numbers
 * become int64, while other numbers, JSON, dates and times are checked and then kept as trimmed
 * text. Each refusal is a message meant for the user.
 */
#include "model/edited_value.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// column_kind reads the type before the string is moved into type_name; swapping these two lines
// would classify a moved-from string.
CatalogColumn column_of(std::string type) {
  CatalogColumn column;
  column.name = "c";
  column.kind = column_kind(type);
  column.type_name = std::move(type);
  return column;
}

// expected holds either the stored value or the exact refusal text.
struct ValueCase {
  const char* type;
  const char* typed;
  std::expected<CellValue, std::string> expected;
};

TEST(EditedValue, TypedTextBecomesTheColumnsValueOrARefusal) {
  // Some cases to note. 99999999999999999999 overflows int64 and gets the same refusal as 4.5.
  // Typing "NULL" into a text column stays text. An empty date is refused, while an empty text is
  // accepted. 2023-02-29 fails the calendar check because 2023 is not a leap year. An hour of 24
  // is refused. Timestamps without a time zone refuse an offset, but with a time zone they accept
  // Z and +0530. The type "DATE" in capitals is still treated as a date.
  const std::vector<ValueCase> cases = {
      {"integer", " -42 ", CellValue(std::int64_t{-42})},
      {"integer", "+7", CellValue(std::int64_t{7})},
      {"integer", "4.5", std::unexpected(std::string("not a whole number"))},
      {"bigint", "99999999999999999999", std::unexpected(std::string("not a whole number"))},
      {"integer", "", std::unexpected(std::string("not a whole number"))},
      {"numeric(30,10)", "12345678901234567890.0000000001",
       CellValue(std::string("12345678901234567890.0000000001"))},
      {"double precision", "-1.5e-3", CellValue(std::string("-1.5e-3"))},
      {"real", "1.2.3", std::unexpected(std::string("not a number"))},
      {"real", "1e", std::unexpected(std::string("not a number"))},
      {"jsonb", "{\"a\": [1, 2]}", CellValue(std::string("{\"a\": [1, 2]}"))},
      {"json", "{\"a\": }", std::unexpected(std::string("not valid JSON"))},
      {"text", "", CellValue(std::string(""))},  // empty stays the empty string, never NULL
      {"text", "NULL", CellValue(std::string("NULL"))},
      {"date", "", std::unexpected(std::string("empty: type a value, or set NULL"))},
      {"timestamp with time zone", "2025-01-02 03:04:05+01",
       CellValue(std::string("2025-01-02 03:04:05+01"))},
      // Dates and times in the form the engines read, checked against the calendar.
      {"date", " 2024-02-29 ", CellValue(std::string("2024-02-29"))},
      {"date", "2023-02-29", std::unexpected(std::string("no such day: 2023-02-29"))},
      {"date", "29/02/2024", std::unexpected(std::string("not a date: type it as YYYY-MM-DD"))},
      {"DATE", "2024-01-01 10:00",
       std::unexpected(std::string("not a date: type it as YYYY-MM-DD"))},
      {"date", "-infinity", CellValue(std::string("-infinity"))},
      {"datetime(6)", "2024-01-01T23:59:59.123456",
       CellValue(std::string("2024-01-01T23:59:59.123456"))},
      {"timestamp without time zone", "2024-01-01", CellValue(std::string("2024-01-01"))},
      {"timestamp", "2024-01-01 24:00",
       std::unexpected(std::string("not a date and time: type it as YYYY-MM-DD HH:MM:SS"))},
      {"timestamp", "2024-01-01 10:00+02",
       std::unexpected(std::string("not a date and time: type it as YYYY-MM-DD HH:MM:SS"))},
      {"timestamp with time zone", "2024-01-01 10:00:00 Z",
       CellValue(std::string("2024-01-01 10:00:00 Z"))},
      {"timestamp with time zone", "2024-01-01 10:00:00+0530",
       CellValue(std::string("2024-01-01 10:00:00+0530"))},
      {"time without time zone", "07:30", CellValue(std::string("07:30"))},
      {"time", "7:30", std::unexpected(std::string("not a time: type it as HH:MM:SS"))},
      {"time with time zone", "07:30:00-04:00", CellValue(std::string("07:30:00-04:00"))},
  };
  // The failure message shows the type and the typed text, so a failing row of the table can be
  // found.
  for (const ValueCase& value_case : cases) {
    EXPECT_EQ(edited_value(value_case.typed, column_of(value_case.type)), value_case.expected)
        << value_case.type << " <- \"" << value_case.typed << "\"";
  }
}

// Postgres toggles the text values "true" and "false", and a NULL becomes "true". MySQL and SQLite
// toggle the integers 1 and 0. A bytea column gets a read-only reason, and a varchar gets none.
TEST(EditedValue, BooleansToggleInTheEnginesFormAndBinaryIsReadOnly) {
  EXPECT_EQ(toggled_boolean(std::string("true"), Engine::Postgres),
            CellValue(std::string("false")));
  EXPECT_EQ(toggled_boolean(NullCell{}, Engine::Postgres), CellValue(std::string("true")));
  EXPECT_EQ(toggled_boolean(std::int64_t{1}, Engine::Mysql), CellValue(std::int64_t{0}));
  EXPECT_EQ(toggled_boolean(std::int64_t{0}, Engine::Sqlite), CellValue(std::int64_t{1}));
  EXPECT_EQ(read_only_reason(column_of("bytea")), "binary values are read-only here");
  EXPECT_EQ(read_only_reason(column_of("varchar(3)")), std::nullopt);
}

}  // namespace
}  // namespace db_client
