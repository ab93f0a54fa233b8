/*
 * Splits SQL text into tokens, using sql_sections to tell code from quotes and comments. Code
 * sections become words, dots, commas and other single bytes, with whitespace dropped. Quoted
 * sections become one Literal or QuotedName token with the quotes removed, and comments produce
 * nothing. Token begin and end are byte offsets into the text passed in. table_references then
 * walks those tokens for names after FROM, JOIN, UPDATE and INTO, and resolve_reference finds such
 * a name in the catalog, trying exact spelling before ignoring case.
 */
#include "completion/sql_tokens.h"

#include <algorithm>

#include "completion/sql_keywords.h"
#include "model/sql_sections.h"

namespace db_client {
namespace {

char ascii_lower(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

// The name inside a quoted section: without its quotes, a doubled quote made single.
std::string unquote(std::string_view section, bool terminated) {
  // The section's first byte is its quote character. An unterminated section keeps everything
  // after it, so the trailing byte is dropped only when the section is closed.
  const char quote = section.front();
  std::string_view inner = section.substr(1);
  if (terminated && !inner.empty()) {
    inner.remove_suffix(1);
  }
  std::string name;
  for (std::size_t at = 0; at < inner.size(); ++at) {
    name.push_back(inner[at]);
    // A doubled quote keeps its first copy and skips the second, so 'it''s' yields it's.
    if (inner[at] == quote && at + 1 < inner.size() && inner[at + 1] == quote) {
      ++at;
    }
  }
  return name;
}

void code_tokens(std::string_view sql, std::size_t begin, std::size_t end,
                 std::vector<SqlToken>& tokens) {
  std::size_t at = begin;
  while (at < end) {
    const char byte = sql[at];
    // Bytes of 0x80 and above count as word bytes, so a UTF-8 name stays one word.
    if (is_sql_word_byte(byte)) {
      const std::size_t start = at;
      while (at < end && is_sql_word_byte(sql[at])) {
        ++at;
      }
      tokens.push_back({SqlTokenKind::Word, std::string(sql.substr(start, at - start)), start, at});
      continue;
    }
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' ||
        byte == '\v') {
      ++at;
      continue;
    }
    // Every other byte is its own token, so "a.b" gives a, Dot, b, and "<=" gives two Other
    // tokens.
    const SqlTokenKind kind = byte == '.'   ? SqlTokenKind::Dot
                              : byte == ',' ? SqlTokenKind::Comma
                                            : SqlTokenKind::Other;
    tokens.push_back({kind, std::string(1, byte), at, at + 1});
    ++at;
  }
}

// The keywords after which a table reference follows.
bool opens_table_reference(const SqlToken& token) {
  return token.is_keyword("FROM") || token.is_keyword("JOIN") || token.is_keyword("UPDATE") ||
         token.is_keyword("INTO");
}

}  // namespace

bool SqlToken::is_keyword(std::string_view keyword) const {
  return kind == SqlTokenKind::Word && equal_ignoring_case(text, keyword);
}

bool is_sql_word_byte(char byte) {
  // The cast keeps the test right where char is signed, since bytes of 0x80 and above would
  // otherwise be negative.
  const auto value = static_cast<unsigned char>(byte);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_' || byte == '$' || value >= 0x80;
}

std::vector<SqlToken> sql_tokens(std::string_view sql) {
  std::vector<SqlToken> tokens;
  for (const SqlSection& section : sql_sections(sql)) {
    const std::string_view text = sql.substr(section.begin, section.end - section.begin);
    switch (section.kind) {
      case SqlSectionKind::Code:
        code_tokens(sql, section.begin, section.end, tokens);
        break;
      case SqlSectionKind::Quoted:
        // Single quotes make a string literal; any other quote makes a quoted name. The unquoted
        // text is stored so that "My Table" can still be found in the catalog.
        tokens.push_back({text.front() == '\'' ? SqlTokenKind::Literal : SqlTokenKind::QuotedName,
                          unquote(text, section.terminated), section.begin, section.end});
        break;
      case SqlSectionKind::LineComment:
      case SqlSectionKind::BlockComment:
        break;
    }
  }
  return tokens;
}

std::vector<TableReference> table_references(const std::vector<SqlToken>& tokens) {
  std::vector<TableReference> references;
  std::size_t at = 0;
  // Any name token counts except a bare word spelled like a keyword; a quoted name counts even
  // when it is spelled like one.
  const auto name_at = [&tokens](std::size_t index) {
    return index < tokens.size() && tokens[index].is_name() &&
           !(tokens[index].kind == SqlTokenKind::Word && is_sql_keyword(tokens[index].text));
  };
  while (at < tokens.size()) {
    // Only a FROM list goes on past commas.
    const bool from_list = tokens[at].is_keyword("FROM");
    if (!opens_table_reference(tokens[at])) {
      ++at;
      continue;
    }
    ++at;
    // FROM a, b c, d AS e: a comma continues the list; JOIN, UPDATE and INTO name one.
    for (;;) {
      if (!name_at(at)) {
        break;
      }
      TableReference reference;
      reference.name = tokens[at].text;
      ++at;
      // "s.t" is read as schema s and relation t.
      if (at + 1 < tokens.size() && tokens[at].kind == SqlTokenKind::Dot && name_at(at + 1)) {
        reference.schema = std::move(reference.name);
        reference.name = tokens[at + 1].text;
        at += 2;
      }
      if (at < tokens.size() && tokens[at].is_keyword("AS")) {
        ++at;
      }
      // The alias is optional. "FROM a WHERE" takes no alias because WHERE is a keyword.
      if (name_at(at)) {
        reference.alias = tokens[at].text;
        ++at;
      }
      references.push_back(std::move(reference));
      // For example, "FROM a, b c, d AS e" gives three references: a, b aliased c, and d aliased
      // e.
      if (!from_list || at >= tokens.size() || tokens[at].kind != SqlTokenKind::Comma) {
        break;
      }
      ++at;
    }
  }
  return references;
}

std::optional<RelationRef> resolve_reference(const Catalog& catalog,
                                             const TableReference& reference) {
  const auto matches_schema = [&reference](const CatalogSchema& schema, bool exact) {
    // A reference with no schema matches a relation in any schema.
    return !reference.schema ||
           (exact ? schema.name == *reference.schema
                  : equal_ignoring_case(schema.name, *reference.schema));
  };
  // Two passes over the catalog: exact spellings everywhere first, then case-insensitive matches.
  // That way "Users" picks a relation spelled "Users" over one spelled "users"; within a pass,
  // catalog order decides.
  for (const bool exact : {true, false}) {
    for (const CatalogSchema& schema : catalog.schemas) {
      if (!matches_schema(schema, exact)) {
        continue;
      }
      for (const CatalogRelation& relation : schema.tables) {
        if (exact ? relation.name == reference.name
                  : equal_ignoring_case(relation.name, reference.name)) {
          return RelationRef{&schema, &relation};
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace db_client
