/*
 * Checks single_table_of, which names the one table a plain SELECT reads and gives nullopt
 * otherwise. The name comes back as its parts, such as schema then table, with quotes removed and
 * doubled quotes undone. Joins, comma lists, subqueries in FROM or WHERE, UNION, WITH, statements
 * other than SELECT, SELECTs without FROM and empty text all give nullopt. A subquery in the
 * select list does not count, and FROM inside strings or comments is ignored.
 */
#include "model/single_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

TEST(SingleTable, NamesTheOneTableAPlainQueryReads) {
  using Name = std::optional<std::vector<std::string>>;
  struct Case {
    const char* sql;
    Name table;
  };
  // Aliases and the WHERE, ORDER BY and LIMIT clauses after the table do not change the name
  // found.
  for (const Case& test_case : std::vector<Case>{
           {"SELECT * FROM albums", Name({"albums"})},
           {"select a, b from public.albums al where a > 1 order by b;", Name({"public", "albums"})},
           {"SELECT x FROM \"My \"\"odd\"\" table\" AS t LIMIT 5", Name({"My \"odd\" table"})},
           {"SELECT x FROM `db`.`t`", Name({"db", "t"})},
           {"SELECT (SELECT max(id) FROM b) AS m FROM a", Name({"a"})},
           {"SELECT 'FROM x' FROM t -- FROM y\n", Name({"t"})},
           {"SELECT * FROM a JOIN b ON a.id = b.id", std::nullopt},
           {"SELECT * FROM a, b", std::nullopt},
           {"SELECT * FROM a WHERE id IN (SELECT id FROM b)", std::nullopt},
           {"SELECT * FROM a UNION SELECT * FROM b", std::nullopt},
           {"SELECT * FROM (SELECT 1) s", std::nullopt},
           {"SELECT 1", std::nullopt},
           {"WITH t AS (SELECT 1) SELECT * FROM t", std::nullopt},
           {"UPDATE t SET a = 1", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(single_table_of(test_case.sql), test_case.table) << test_case.sql;
  }
}

}  // namespace
}  // namespace db_client
