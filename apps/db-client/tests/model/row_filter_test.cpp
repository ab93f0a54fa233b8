// The Data tab's filter: which conditions could change the statement they are placed into,
// and the condition "Filter rows where column = value" writes for a cell of each engine.
#include "model/row_filter.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

TEST(RowFilter, RefusesOnlyWhatCouldLeaveTheWhereClause) {
  const struct {
    const char* condition;
    bool passes;
  } cases[] = {
      {"rating > 4 AND name LIKE 'N%'", true},
      {"(a = 1 OR b = 2) AND c IN (1, (2))", true},
      {"name = 'a;b' AND note = ')'", true},          // inside a string
      {"\"we;ird)\" = 1", true},                       // inside a quoted name
      {"a = 1 /* ; ) */", true},                       // inside a block comment
      {"a = 1 -- trailing ; )", true},                 // a line comment running to the end
      {"a = 1; DROP TABLE t", false},                  // a second statement
      {"a = 1) OR (1 = 1", false},                     // closes the WHERE's parenthesis
      {"(a = 1", false},                               // leaves one open
      {"name = 'open", false},                         // a quote left open
      {"a = 1 /* never closed", false},                // a comment left open
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(check_row_filter(test_case.condition).has_value(), test_case.passes)
        << test_case.condition;
  }
  EXPECT_EQ(check_row_filter("a = 1; b").error(),
            "The filter is one condition: a \";\" would start another statement");
}

TEST(RowFilter, EqualityConditionQuotesTheNameAndTheValueForTheEngine) {
  const struct {
    const char* name;
    const char* column;
    CellValue cell;
    Engine engine;
    const char* expected;
  } cases[] = {
      {"null", "na\"me", NullCell{}, Engine::Postgres, "\"na\"\"me\" IS NULL"},
      {"integer", "id", std::int64_t{-42}, Engine::Sqlite, "\"id\" = -42"},
      {"text with a quote", "name", std::string("O'Brien"), Engine::Postgres,
       "\"name\" = 'O''Brien'"},
      {"backslash on MySQL", "pa`th", std::string("C:\\x'"), Engine::Mysql,
       "`pa``th` = 'C:\\\\x'''"},
      {"backslash elsewhere", "path", std::string("C:\\x"), Engine::Sqlite, "\"path\" = 'C:\\x'"},
      {"bytes on PostgreSQL", "raw", kept_bytes(std::string("\x00\xff", 2)), Engine::Postgres,
       "\"raw\" = '\\x00FF'::bytea"},
      {"bytes on MySQL", "raw", kept_bytes("A"), Engine::Mysql, "`raw` = X'41'"},
      {"statement text stays a literal", "n", std::string("x'; DROP TABLE t; --"), Engine::Sqlite,
       "\"n\" = 'x''; DROP TABLE t; --'"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(equality_condition(test_case.column, test_case.cell, test_case.engine),
              test_case.expected)
        << test_case.name;
    EXPECT_TRUE(check_row_filter(equality_condition(test_case.column, test_case.cell,
                                                    test_case.engine)))
        << test_case.name;
  }
}

}  // namespace
}  // namespace db_client
