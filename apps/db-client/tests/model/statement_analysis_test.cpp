/*
 * Tests the statement checks: requires_confirmation (whether a statement must be confirmed before
 * it runs), statement_count, and detail::mask_sql, which turns each quoted section and comment
 * into one space before any word is looked at. The decision table shows when confirmation is asked
 * for. It is asked when the masked text holds a listed keyword as a word of ASCII letters, when a
 * WITH is not followed only by query parts, when there is not exactly one non-blank piece between
 * semicolons, or when there is no word at all. The last test feeds inputs of several megabytes to
 * show the scans keep up and still decide correctly.
 */
#include "model/statement_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/detail/sql_mask.h"

namespace db_client {
namespace {

// confirm is the answer requires_confirmation must give for sql.
struct ConfirmCase {
  std::string sql;
  bool confirm;
};

// A keyword must be a whole word: "updates" and "dropped" pass, but "update_log" and "x$drop" ask,
// because "_" and "$" end the word before the keyword.
TEST(RequiresConfirmation, DecisionTable) {
  const std::vector<ConfirmCase> cases = {
      // Keywords anywhere, any case.
      {"SELECT * FROM tracks", false},
      {"DELETE FROM tracks", true},
      {"delete from tracks", true},
      {"DrOp TABLE albums;", true},
      {"SELECT * FROM t WHERE x IN (SELECT 1) OR EXISTS (SELECT 1 FROM y); ", false},
      {"explain insert into t values (1)", true},
      {"SELECT 1 AS alter", true},
      {"SELECT REPLACE(name, 'a', 'b') FROM t", true},
      {"TRUNCATE t", true},
      {"MERGE INTO t USING s ON t.id = s.id", true},
      {"GRANT SELECT ON t TO bob", true},
      {"REVOKE SELECT ON t FROM bob", true},
      {"UPDATE t SET x = 1", true},
      {"CREATE TABLE t (id INT)", true},
      {"ALTER TABLE t ADD c INT", true},
      {"INSERT INTO t VALUES (1)", true},
      {"BEGIN", false},
      {"COMMIT", false},
      {"ROLLBACK", false},
      {"PRAGMA table_info(t)", false},
      {"SELECT * FROM \"main\".\"tracks\" LIMIT 100 OFFSET 0", false},
      // Word boundaries: ASCII letters only; digits, "_", "$" and non-ASCII split words.
      {"SELECT created_at FROM t", false},
      {"SELECT * FROM update_log", true},
      {"SELECT * FROM log_update2", true},
      {"SELECT * FROM x$drop", true},
      {"SELECT * FROM drop9", true},
      {"SELECT dropped FROM t", false},
      {"SELECT * FROM \xC3\xA9"
       "delete\xC3\xA9",
       true},
      {"SELECT updates, creates, inserts FROM t", false},
      // Masked literals, identifiers and comments.
      {"SELECT 'DROP TABLE x'", false},
      {"SELECT \"update\" FROM t", false},
      {"SELECT `delete` FROM t", false},
      {"SELECT 1 -- DROP", false},
      {"SELECT 1 -- DROP\nFROM t", false},
      {"SELECT 1 /* DROP */", false},
      {"SELECT 1 /* DROP", false},
      {"SELECT 1 /* a /* nested */ DROP */", true},
      {"SELECT 'it''s' FROM t", false},
      {"SELECT 'it''s DROP' FROM t", false},
      {"SELECT 'a' 'DROP' FROM t", false},
      {"SELECT 'abc", false},
      {"SELECT 'abc; DROP TABLE x", false},
      {"DROP 'abc", true},
      {"SELECT '\\' DROP '", true},
      {"SELECT \"a'b\" FROM t", false},
      {"SELECT 'a\"' DROP", true},
      {"SELECT 1 - 2 / 3", false},
      {"SELECT 1 -/ DROP", true},
      {"SELECT -- 'unclosed\n'x' DELETE", true},
      {"SELECT 1 /*/ DROP */", false},
      {"SELECT 1 /**/ DROP", true},
      // A WITH whose parts are all queries runs; any other part, or a shape not read as
      // WITH's, asks. WITH later is an ordinary word.
      {"WITH x AS (SELECT 1) SELECT * FROM x", false},
      {"  with x AS (SELECT 1) SELECT 1", false},
      {"/* c */ WITH x AS (SELECT 1) SELECT 1", false},
      {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
       "SELECT count(*) FROM n;",
       false},
      {"WITH a AS (SELECT 1), b (x, y) AS MATERIALIZED (VALUES (1, 2)), "
       "c AS NOT MATERIALIZED ((SELECT 1) UNION (SELECT 2)) TABLE c",
       false},
      {"WITH \"my cte\" AS (WITH i AS (SELECT 1) SELECT * FROM i) (SELECT * FROM \"my cte\")",
       false},
      {"WITH x_as (a) AS (SELECT 1) SELECT a FROM x_as", false},
      {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", true},
      {"WITH x AS (SELECT 1) UPDATE t SET y = 1", true},
      {"WITH x AS (SELECT 1) SELECT * INTO copy FROM x", true},
      {"WITH x AS (SELECT 1) CALL p()", true},
      {"WITH x AS (EXECUTE p) SELECT 1", true},
      {"WITH x AS (SELECT 1) SEARCH DEPTH FIRST BY a SET o SELECT 1", true},
      {"WITH x AS (SELECT 1 SELECT 1", true},
      {"WITH x (a SELECT 1", true},
      {"WITH x) AS (SELECT 1) SELECT 1", true},
      {"WITH x AS SELECT 1", true},
      {"WITH", true},
      {"SELECT 1 WITH", false},
      {"SELECT * FROM within", false},
      // INTO writes a table or a file wherever it stands.
      {"SELECT * INTO backup FROM t", true},
      {"SELECT name FROM into_log", true},
      // Statement count: exactly one non-blank piece between semicolons.
      {"SELECT 1; SELECT 2", true},
      {"SELECT 1;   \n\t ", false},
      {"SELECT 1;;", false},
      {";SELECT 1", false},
      {"SELECT ';'", false},
      {"SELECT 1 -- ;\n", false},
      {"SELECT 1 /* ; */ ", false},
      {"SELECT 1; -- trailing comment", false},
      {"SELECT 1; 'x'", false},  // a lone literal masks to a blank piece
      // Nothing to run: no statement, or no word.
      {"", true},
      {"   \n ", true},
      {";", true},
      {"-- only a comment", true},
      {"/* only */ -- comments\n", true},
      {"'just a literal'", true},
      {"123", true},
      {"(1)", true},
      {"SELECT\xC2\xA0"
       "1",
       false},
      {"\xE3\x80\x80", true},
  };
  // Each failure prints its SQL so the failing row of the table can be found.
  for (const ConfirmCase& test_case : cases) {
    EXPECT_EQ(requires_confirmation(test_case.sql), test_case.confirm) << test_case.sql;
  }
}

// Only pieces whose masked text is non-blank count. "SELECT 1;;\nDELETE FROM t;\nSELECT 3;" splits
// into "SELECT 1", "", "DELETE FROM t", "SELECT 3" and "", which gives 3.
TEST(StatementCount, PiecesBetweenSemicolonsThatHoldCode) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"-- only a comment", 0},
      {"SELECT 1", 1},
      {"SELECT 1;\n\n", 1},
      {"SELECT ';'; -- ;\n/* ; */", 1},
      {"SELECT 1; SELECT 2", 2},
      {"SELECT 1;;\nDELETE FROM t;\nSELECT 3;", 3},
  };
  for (const auto& [sql, count] : cases) {
    EXPECT_EQ(statement_count(sql), count) << sql;
  }
}

TEST(MaskSql, QuotedSectionsAndCommentsBecomeOneSpace) {
  struct Case {
    std::string sql;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"SELECT 1", "SELECT 1"},
      {"a'x'b", "a b"},
      {"a\"x\"b`y`c", "a b c"},
      {"a'it''s'b", "a b"},
      {"a''b", "a b"},
      {"a''''b", "a b"},
      {"a'x\\'b", "a b"},
      {"a'never closed", "a "},
      {"a\"x'y\"b", "a b"},
      {"a--c\nb", "a b"},
      {"a--c", "a"},
      {"a--", "a"},
      {"a/*c*/b", "a b"},
      {"a/*c", "a"},
      {"a/*/b", "a"},
      {"a/**/b", "a b"},
      {"a/*x/*y*/b*/", "a b*/"},
      {"a - b / c", "a - b / c"},
      {"a-", "a-"},
      {"a/", "a/"},
      {"'--'--'\n'/*'", "   "},
      {"\xFF'\xFE'\x80", "\xFF \x80"},
      {std::string("a\0b'\0'", 6), std::string("a\0b ", 4)},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(detail::mask_sql(test_case.sql), test_case.masked) << test_case.sql;
  }
}

// Inputs of four to eight megabytes check that the scans finish on very long runs of quotes,
// semicolons and comments, and decide as they do on short ones.
TEST(RequiresConfirmation, HugeAndHostileInputs) {
  const std::string many_quotes(4 * 1024 * 1024, '\'');
  const std::string many_semicolons(4 * 1024 * 1024, ';');
  std::string repeated_comments;
  for (int repetition = 0; repetition < 200'000; ++repetition) {
    repeated_comments += "/* x */-- y\n";
  }
  // many_quotes.substr(1) has an odd count. The first quote opens a literal, every later pair is a
  // doubled quote inside it, and the literal never closes, so " DROP" is masked and no
  // confirmation is asked.
  const std::vector<ConfirmCase> cases = {
      // An even run of quotes is one literal of doubled quotes: one space, no word.
      {many_quotes, true},
      {"SELECT " + many_quotes, false},
      {"SELECT " + many_quotes.substr(1) + " DROP", false},
      {"SELECT 1" + many_semicolons, false},
      {"SELECT 1" + repeated_comments, false},
      {"SELECT " + std::string(8 * 1024 * 1024, 'a'), false},
      {std::string(1024 * 1024, '\xFF') + "SELECT 1", false},
  };
  for (const ConfirmCase& test_case : cases) {
    // Only the first 40 characters are printed, so a failure does not dump megabytes of input.
    EXPECT_EQ(requires_confirmation(test_case.sql), test_case.confirm)
        << test_case.sql.substr(0, 40);
  }
}

}  // namespace
}  // namespace db_client
