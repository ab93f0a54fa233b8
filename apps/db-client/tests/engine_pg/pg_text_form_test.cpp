// Statements the server answers in text (some column has a type without a binary decoder)
// against the real server: types the engine has no rule for show the server's own text, the
// types it has a rule for show what the binary form shows, and the catalog tables read whole.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "pg_test_server.h"

namespace db_client {
namespace {

using testing::run_or_fail;
using testing::ScratchDatabase;

// A column name and the SQL type it is created with.
struct Column {
  const char* name;
  const char* type;
};

// Types without a rule of their own, each shown as the server writes it.
const std::vector<Column> kServerTextColumns = {
    {"e", "mood"},      {"iv", "interval"}, {"ip", "inet"},     {"cn", "cidr"},
    {"mac", "macaddr"}, {"m", "money"},     {"b", "bit(4)"},    {"vb", "varbit"},
    {"x", "xml"},       {"pt", "point"},    {"bx", "box"},      {"pg", "polygon"},
    {"ci", "circle"},   {"tz", "timetz"},   {"r", "int4range"}, {"mr", "int4multirange"},
    {"tv", "tsvector"}, {"tq", "tsquery"},  {"o", "oid"},       {"rp", "regproc"},
    {"rt", "regtype"},  {"ch", "\"char\""}, {"lsn", "pg_lsn"},  {"ct", "citext"},
    {"hs", "hstore"},
};

// Rows by id: values, NULLs, and negative, empty and edge values.
constexpr const char* kServerTextRows[] = {
    "(1, 'happy', '1 year 2 mons 3 days 04:05:06.7', '192.168.0.1', '10.0.0.0/8', "
    "'08:00:2b:01:02:03', 1234.56, B'1010', B'110', '<a href=\"x\">t &amp; u</a>', '(1.5,-2)', "
    "'((0,0),(1,1))', '((0,0),(1,0),(0,1))', '<(1,1),2>', '13:45:07.5+02', '[1,5)', "
    "'{[1,3),[5,7)}', 'a fat cat', 'fat & !rat', 1259, 'now', 'integer', 'a', '16/B374D848', "
    "'MiXed Case', 'k=>v, \"a b\"=>NULL')",
    "(2)",
    "(3, 'sad', '-1 days -00:00:01', '::1', '2001:db8::/32', 'ff:ff:ff:ff:ff:ff', -0.01, B'0000', "
    "B'', '', '(-0,0)', '((-1,-1),(-2,-2))', '((0,0))', '<(0,0),0>', '00:00:00-14:59', 'empty', "
    "'{}', '', 'a', 0, '-', '-', '', '0/0', '', '')",
};

// Types the value table has a rule for, as the binary form shows them.
const std::vector<Column> kRuleColumns = {
    {"bo", "bool"},
    {"by", "bytea"},
    {"i2", "int2"},
    {"i4", "int4"},
    {"i8", "int8"},
    {"f4", "float4"},
    {"f8", "float8"},
    {"t", "text"},
    {"n", "name"},
    {"bp", "char(3)"},
    {"vc", "varchar(10)"},
    {"js", "json"},
    {"jb", "jsonb"},
    {"nu", "numeric"},
    {"u", "uuid"},
    {"d", "date"},
    {"ti", "time"},
    {"ts", "timestamp"},
    {"tstz", "timestamptz"},
    {"ia", "int4[]"},
    {"ta", "text[]"},
    {"ta2", "text[]"},
    {"fa", "float8[]"},
    {"f4a", "float4[]"},
    {"na", "numeric[]"},
    {"ba", "bool[]"},
    {"da", "date[]"},
    {"tsa", "timestamp[]"},
    {"tza", "timestamptz[]"},
    {"ja", "json[]"},
    {"ua", "uuid[]"},
    {"lb", "int4[]"},
};

// Row 2 gives only an id, so every other column is NULL. Row 3 holds empty and lowest values, and
// row 4 highest values and far dates, with NULL in most arrays.
constexpr const char* kRuleRows[] = {
    "(1, true, '\\x010203', 42, -7, 9007199254740993, 0.1, 1e300, 'abc', 'n', 'x', "
    "'v\u00e9', '{\"b\": [1, 2], \"a\": {\"c\": null}}', '{\"b\": 1, \"a\": [true, \"x y\"]}', "
    "-0.50, 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11', '2024-02-29', '13:45:07.5', "
    "'2024-02-29 13:45:07.25', '2024-02-29 13:45:07.000001+02', '{1,NULL,3}', "
    "'{\"a,b\",c,\"\\\"q\\\"\",\"back\\\\slash\",\"{x}\",\" sp "
    "\",\"NULL\",\"\",NULL,\u00e9\u20ac}', "
    "'{{a,b},{c,d}}', '{1.5,NaN,Infinity,-Infinity,1e-7,-0,1e300}', '{0.1,3.4e38,-1.5e-45}', "
    "'{1.50,NaN,-0.000,Infinity}', '{t,f,NULL}', '{2024-01-02,infinity,0001-01-01 BC}', "
    "'{\"2024-01-02 03:04:05.678\",-infinity,\"0044-03-15 12:00:00 BC\"}', "
    "'{\"1850-01-01 00:00+00\",\"2024-06-01 12:00+05:30\",infinity}', "
    "ARRAY['{\"k\": \"v \\\"q\\\"\", \"n\": [1, 2.50]}'::json, NULL], "
    "'{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}', '[0:1]={7,8}')",
    "(2)",
    "(3, false, '', -32768, -2147483648, -9223372036854775808, '-Infinity', 'NaN', '', '', '', "
    "'', '[]', '{}', 'NaN', '00000000-0000-0000-0000-000000000000', 'infinity', '24:00:00', "
    "'-infinity', 'infinity', '{}', '{}', '{{\"\",NULL},{\"x y\",z}}', '{}', '{}', '{}', '{}', "
    "'{}', '{}', '{}', '{}', '{}', '[-3:-3]={-1}')",
    "(4, true, '\\x00ff5c0a', 32767, 2147483647, 9223372036854775807, 3.4e38, 4.9e-324, "
    "'line\nbreak', 'x', 'xyz', '', '\"s\"', 'null', 1e-20, "
    "'ffffffff-ffff-ffff-ffff-ffffffffffff', '0001-01-01 BC', '00:00:00.000123', "
    "'294276-12-31 23:59:59.999999', '1850-01-01 00:00+00', NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, '{10000-03-01,4713-01-01 BC}', NULL, '{\"4713-01-01 00:00+00 BC\"}', NULL, NULL, "
    "NULL)",
};

// Joins the column names with commas, in declaration order, for SELECT lists.
std::string column_list(const std::vector<Column>& columns) {
  std::string list;
  for (const auto& column : columns) {
    list += (list.empty() ? "" : ", ") + std::string(column.name);
  }
  return list;
}

// The leading id column takes each row's first value and is what the queries order by.
std::string create_table(const char* table, const std::vector<Column>& columns) {
  std::string sql = "CREATE TABLE " + std::string(table) + " (id int";
  for (const auto& column : columns) {
    sql += ", " + std::string(column.name) + " " + column.type;
  }
  return sql + ")";
}

// RowCount is deduced from the array, so the fixture inserts every row, one statement per row.
template <std::size_t RowCount>
void create_fixture(PgConnection& connection, const char* table, const std::vector<Column>& columns,
                    const char* const (&rows)[RowCount]) {
  run_or_fail(connection, create_table(table, columns));
  for (const char* row : rows) {
    run_or_fail(connection, "INSERT INTO " + std::string(table) + " VALUES " + row);
  }
}

// Treats a string cell ending in ': binary value>' as a placeholder rather than a shown value.
bool is_placeholder(const CellValue& cell) {
  return std::holds_alternative<std::string>(cell) &&
         std::get<std::string>(cell).ends_with(": binary value>");
}

// Same alternative and value; floats by value and sign (so -0 differs from 0), NaN equal.
bool same_cell(const CellValue& left, const CellValue& right) {
  // Cells with differing alternatives fail here first, which also keeps std::get on right valid.
  if (left.index() != right.index()) {
    return false;
  }
  if (std::holds_alternative<double>(left)) {
    const double a = std::get<double>(left);
    const double b = std::get<double>(right);
    // For example, 0.0 and -0.0 are equal under == but differ here by signbit, and two NaNs match
    // although NaN != NaN.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
  }
  return left == right;
}

// Session settings the text of some types depends on; each comparison runs under each.
const std::vector<std::vector<const char*>> kSessionSettings = {
    {},
    {"SET TIME ZONE 'Europe/Berlin'", "SET bytea_output = 'escape'",
     "SET IntervalStyle = 'iso_8601'"},
    {"SET TIME ZONE 'Asia/Kolkata'", "SET IntervalStyle = 'sql_standard'",
     "SET extra_float_digits = 3"},
    {"SET TIME ZONE 'America/St_Johns'", "SET IntervalStyle = 'postgres_verbose'"},
};

// Names a settings group in failure output, for example "defaults; SET TIME ZONE 'Asia/Kolkata';
// …".
std::string settings_label(const std::vector<const char*>& settings) {
  std::string label = "defaults";
  for (const char* setting : settings) {
    label += std::string("; ") + setting;
  }
  return label;
}

TEST(PgTextFormTest, TypesWithoutARuleShowTheServersText) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  DBC_OPEN_PG(connection, scratch.profile());
  // citext and hstore must be installable on the test server, and the enum takes the name mood
  // used in the column list.
  run_or_fail(connection, "CREATE EXTENSION citext");
  run_or_fail(connection, "CREATE EXTENSION hstore");
  run_or_fail(connection, "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')");
  create_fixture(connection, "shown_as_text", kServerTextColumns, kServerTextRows);

  // The server's text of each value through its output function, as psql shows it (format's
  // %s; a cast to text would add the netmask to an inet).
  std::string sql = "SELECT " + column_list(kServerTextColumns);
  // CASE keeps a NULL value NULL in the server-text column too, where format('%s', NULL) alone
  // would give an empty string.
  for (const auto& column : kServerTextColumns) {
    sql += ", CASE WHEN " + std::string(column.name) + " IS NOT NULL THEN format('%s', " +
           column.name + ") END";
  }
  sql += " FROM shown_as_text ORDER BY id";
  // The values fill the first width columns and their server texts the next width, so column c is
  // compared with column width + c.
  const std::size_t width = kServerTextColumns.size();
  for (const auto& settings : kSessionSettings) {
    // Each settings group gets a fresh session, so SETs from the previous group do not carry over.
    DBC_OPEN_PG(session, scratch.profile());
    for (const char* setting : settings) {
      run_or_fail(session, setting);
    }
    const QueryResult result = run_or_fail(session, sql);
    ASSERT_EQ(result.rows.size(), std::size(kServerTextRows)) << settings_label(settings);
    for (std::size_t row = 0; row < result.rows.size(); ++row) {
      for (std::size_t column = 0; column < width; ++column) {
        const CellValue& shown = result.rows[row][column];
        const CellValue& server_text = result.rows[row][width + column];
        EXPECT_TRUE(same_cell(shown, server_text))
            << settings_label(settings) << ", row " << row + 1 << ", "
            << kServerTextColumns[column].type << ": " << cell_text(shown) << " vs "
            << cell_text(server_text);
      }
    }
  }
}

// Every rule column must give the same cell whether the server sent it in binary or in text, under
// each settings group.
TEST(PgTextFormTest, TypesWithARuleShowTheSameInTextAsInBinary) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  {
    // The fixture is built inside a block, so its connection closes before the per-settings
    // sessions open.
    DBC_OPEN_PG(owner, scratch.profile());
    create_fixture(owner, "shown_by_rule", kRuleColumns, kRuleRows);
  }
  const std::string columns = column_list(kRuleColumns);
  const std::string binary = "SELECT " + columns + " FROM shown_by_rule ORDER BY id";
  // aclitem has no binary form at all: the whole statement is answered in text.
  const std::string text =
      "SELECT " + columns + ", aclitem 'postgres=arwdDxt/postgres' FROM shown_by_rule ORDER BY id";
  for (const auto& settings : kSessionSettings) {
    DBC_OPEN_PG(session, scratch.profile());
    for (const char* setting : settings) {
      run_or_fail(session, setting);
    }
    // The same rows are read twice under the same settings: once in binary, and once forced into
    // text by the added aclitem column.
    const QueryResult from_binary = run_or_fail(session, binary);
    const QueryResult from_text = run_or_fail(session, text);
    ASSERT_EQ(from_binary.rows.size(), std::size(kRuleRows)) << settings_label(settings);
    ASSERT_EQ(from_text.rows.size(), from_binary.rows.size()) << settings_label(settings);
    for (std::size_t row = 0; row < from_binary.rows.size(); ++row) {
      // The last cell is the aclitem itself, shown as the server's text.
      EXPECT_EQ(from_text.rows[row].back(), CellValue("postgres=arwdDxt/postgres"));
      // Only the rule columns are compared; the aclitem sits past kRuleColumns.size().
      for (std::size_t column = 0; column < kRuleColumns.size(); ++column) {
        const CellValue& expected = from_binary.rows[row][column];
        const CellValue& shown = from_text.rows[row][column];
        EXPECT_TRUE(same_cell(shown, expected))
            << settings_label(settings) << ", row " << row + 1 << ", " << kRuleColumns[column].type
            << ": text form " << shown.index() << ":" << cell_text(shown) << " vs binary form "
            << expected.index() << ":" << cell_text(expected);
      }
    }
  }
}

// With DateStyle other than ISO the server names zones by abbreviation, so a timestamptz read
// in text cannot be put in UTC: dates and timestamps then show the server's text.
TEST(PgTextFormTest, OtherDateStylesShowTheServersDateText) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_OPEN_PG(connection, server);
  // The DMY order puts the day first, as in 29/02/2024 in the expected row.
  run_or_fail(connection, "SET DateStyle = 'SQL, DMY'");
  run_or_fail(connection, "SET TIME ZONE 'Europe/Berlin'");
  const QueryResult result = run_or_fail(
      connection,
      "SELECT '2024-02-29'::date, '2024-02-29 13:45:07.25'::timestamp, "
      "'2024-02-29 12:45:07+00'::timestamptz, '13:45:07.5'::time, ARRAY['2024-02-29'::date], "
      "'1 day'::interval");
  ASSERT_EQ(result.rows.size(), 1u);
  // time keeps its rule's text 13:45:07.500 and the interval keeps the server's text, while the
  // date array puts brackets around the server's date text.
  EXPECT_EQ(result.rows[0],
            (ResultRow{"29/02/2024", "29/02/2024 13:45:07.25", "29/02/2024 13:45:07 CET",
                       "13:45:07.500", "[29/02/2024]", "1 day"}));
}

TEST(PgTextFormTest, CatalogTablesReadWhole) {
  DBC_REQUIRE_PG_SERVER(server);
  ScratchDatabase scratch(server);
  DBC_OPEN_PG(connection, scratch.profile());
  create_fixture(connection, "shown_by_rule", kRuleColumns, kRuleRows);
  // ANALYZE gives pg_stats rows for the fixture's columns, so that view has rows to read.
  run_or_fail(connection, "ANALYZE shown_by_rule");
  // Each catalog table must be readable whole and have at least one row.
  for (const char* table : {"pg_class", "pg_namespace", "pg_proc", "pg_type", "pg_attribute",
                            "pg_database", "pg_stats"}) {
    const auto result = connection.run("SELECT * FROM " + std::string(table));
    ASSERT_TRUE(result.has_value()) << table << ": " << result.error();
    EXPECT_FALSE(result->rows.empty()) << table;
    for (const auto& row : result->rows) {
      for (std::size_t column = 0; column < row.size(); ++column) {
        // No cell of any catalog row may come back as a placeholder.
        EXPECT_FALSE(is_placeholder(row[column]))
            << table << "." << result->columns[column] << ": " << cell_text(row[column]);
      }
    }
  }
}

}  // namespace
}  // namespace db_client
