/*
 * Tests the SQL tokenizer and the table references read from its tokens. describe renders each
 * reference as schema.name as alias and joins them with commas, so each case compares against one
 * string.
 */
#include "completion/sql_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db_client {
namespace {

std::string describe(const std::vector<TableReference>& references) {
  std::string text;
  for (const TableReference& reference : references) {
    if (!text.empty()) {
      text += ", ";
    }
    if (reference.schema) {
      text += *reference.schema + ".";
    }
    text += reference.name;
    if (reference.alias) {
      text += " as " + *reference.alias;
    }
  }
  return text;
}

struct ReferenceCase {
  std::string sql;
  std::string expected;
};

// References come from FROM, JOIN, comma lists, UPDATE and INSERT INTO, with or without AS, and
// their quotes are removed. Names inside literals or comments are ignored, ORDER BY yields no
// table, and a parenthesised subquery yields none.
TEST(TableReferences, FromJoinUpdateInto) {
  const std::vector<ReferenceCase> cases = {
      {"SELECT * FROM albums al JOIN artists ar ON ar.artist_id = al.artist_id",
       "albums as al, artists as ar"},
      {"select * from albums as a, tracks t, genres where 1", "albums as a, tracks as t, genres"},
      {"SELECT * FROM main.tracks", "main.tracks"},
      {"SELECT * FROM \"Order Items\" oi", "Order Items as oi"},
      {"SELECT * FROM `Order Items` AS `o i`", "Order Items as o i"},
      {"SELECT * FROM tracks WHERE name = 'FROM albums'", "tracks"},
      {"SELECT * FROM tracks -- JOIN albums\n", "tracks"},
      {"SELECT * FROM tracks /* , albums */ LEFT JOIN genres g USING (genre_id)",
       "tracks, genres as g"},
      {"UPDATE invoices SET total = 1", "invoices"},
      {"INSERT INTO notes VALUES (1)", "notes"},
      {"SELECT * FROM tracks ORDER BY name", "tracks"},
      {"SELECT * FROM (SELECT 1) x", ""},
      {"SELECT al.", ""},
  };
  for (const ReferenceCase& item : cases) {
    EXPECT_EQ(describe(table_references(sql_tokens(item.sql))), item.expected) << item.sql;
  }
}

TEST(SqlTokens, QuotedNamesAreUnquotedAndLiteralsKeptApart) {
  // The comment is dropped, leaving six tokens. begin and end are byte offsets with end exclusive,
  // so the quoted name spans 2 to 8 and its doubled quote unquotes to one.
  const std::vector<SqlToken> tokens = sql_tokens("a.\"x\"\"y\" 'lit' -- c\n`b`,");
  ASSERT_EQ(tokens.size(), 6U);
  EXPECT_EQ(tokens[0].text, "a");
  EXPECT_EQ(tokens[1].kind, SqlTokenKind::Dot);
  EXPECT_EQ(tokens[2].kind, SqlTokenKind::QuotedName);
  EXPECT_EQ(tokens[2].text, "x\"y");
  EXPECT_EQ(tokens[2].begin, 2U);
  EXPECT_EQ(tokens[2].end, 8U);
  EXPECT_EQ(tokens[3].kind, SqlTokenKind::Literal);
  EXPECT_EQ(tokens[4].kind, SqlTokenKind::QuotedName);
  EXPECT_EQ(tokens[4].text, "b");
  EXPECT_EQ(tokens[5].kind, SqlTokenKind::Comma);
}

}  // namespace
}  // namespace db_client
