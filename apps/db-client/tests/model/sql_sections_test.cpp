#include "model/sql_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db_client {
namespace {

struct CaretCase {
  std::string script;  // "|" marks the caret
  std::string expected;  // the statement at the caret; "<none>" when there is none
};

// The caret offset is the index the "|" had, so after erasing it the offset points at the
// character that followed the marker. In "SELECT 1;\nSELECT| 2;" the caret is 16, on the space
// after the second SELECT.
std::string statement_text(std::string script) {
  const std::size_t caret = script.find('|');
  EXPECT_NE(caret, std::string::npos) << script;
  script.erase(caret, 1);
  const std::optional<TextRange> range = statement_at(script, caret);
  // The range is half-open, [begin, end), so its length is end - begin. The expected texts show
  // the closing semicolon and trailing blanks fall outside it.
  return range ? script.substr(range->begin, range->end - range->begin) : "<none>";
}

TEST(StatementAt, SplitsAtSemicolonsOutsideQuotesAndComments) {
  const std::vector<CaretCase> cases = {
      {"SELECT 1;\nSELECT| 2;\nSELECT 3;", "SELECT 2"},
      {"|SELECT 1;\nSELECT 2;", "SELECT 1"},
      {"SELECT 1;\nSELECT 2;\nSELECT 3|", "SELECT 3"},
      {"SELECT 'a;b' AS x;\nSELECT| 2;", "SELECT 2"},
      {"SELECT 'a;|b' AS x;\nSELECT 2;", "SELECT 'a;b' AS x"},
      {"SELECT \"odd;name\" FROM t;\nSELECT 2|;", "SELECT 2"},
      {"SELECT `odd;name` FROM t|;\nSELECT 2;", "SELECT `odd;name` FROM t"},
      {"SELECT 1; -- a; comment\nSELECT |2;", "SELECT 2"},
      {"SELECT 1 /* x; y */ +| 1;\nSELECT 2;", "SELECT 1 /* x; y */ + 1"},
      {"SELECT 1 /* x;| y */ + 1;\nSELECT 2;", "SELECT 1 /* x; y */ + 1"},
      {"SELECT 'it''s;' |;\nSELECT 2;", "SELECT 'it''s;'"},
      // Just after a semicolon with nothing more on the line: that statement.
      {"SELECT 1;|\nSELECT 2;", "SELECT 1"},
      {"SELECT 1; |\nSELECT 2;", "SELECT 1"},
      {"SELECT 1;\n|SELECT 2;", "SELECT 2"},
      {"SELECT 1; |SELECT 2;", "SELECT 2"},
      // Between statements, or after the last one: the statement before.
      {"SELECT 1;\n\n|\n\nSELECT 2;", "SELECT 1"},
      {"SELECT 1;\nSELECT 2;\n|", "SELECT 2"},
      {"  -- only a comment\n|\nSELECT 2;", "SELECT 2"},
      // Leading comments and blanks are not part of the statement.
      {"SELECT 1;\n-- the second\n  SELECT| 2  ;", "SELECT 2"},
      {"SELECT 1|", "SELECT 1"},
      {"|", "<none>"},
      {"  ;; -- nothing|", "<none>"},
      {"SELECT 'unterminated; still| the literal", "SELECT 'unterminated; still the literal"},
  };
  for (const CaretCase& item : cases) {
    EXPECT_EQ(statement_text(item.script), item.expected) << item.script;
  }
}

// An offset past the text is treated as the text's end, so size + 10 lands on the unterminated
// last statement.
TEST(StatementAt, CaretBeyondTheTextCountsAsItsEnd) {
  const std::string script = "SELECT 1;\nSELECT 2";
  const std::optional<TextRange> range = statement_at(script, script.size() + 10);
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(script.substr(range->begin, range->end - range->begin), "SELECT 2");
}

TEST(SqlSections, CoverTheTextWithTheirKinds) {
  const std::string sql = "SELECT 'a' -- c\n/* b */\"q";
  // The fields are kind, begin, end and a flag that is false only for the trailing "\"q", which
  // has no closing quote. The line comment spans 11 to 16 and so includes its newline.
  const std::vector<SqlSection> expected = {
      {SqlSectionKind::Code, 0, 7, true},
      {SqlSectionKind::Quoted, 7, 10, true},
      {SqlSectionKind::Code, 10, 11, true},
      {SqlSectionKind::LineComment, 11, 16, true},
      {SqlSectionKind::BlockComment, 16, 23, true},
      {SqlSectionKind::Quoted, 23, 25, false},
  };
  EXPECT_EQ(sql_sections(sql), expected);
}

}  // namespace
}  // namespace db_client
