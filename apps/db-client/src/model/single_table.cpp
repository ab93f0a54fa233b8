/*
 * Decides whether a SELECT reads exactly one table and, when it does, returns the parts of that
 * table's possibly qualified name. tokens_of turns the sql_sections of a statement into words,
 * quoted names, literals and single-byte symbols. single_table_of then finds the first FROM
 * outside parentheses and reads a dotted name and an optional alias. It rejects the statement when
 * what follows is not a clause ending, or when a later token is a join, a set operation or another
 * SELECT.
 */
#include "model/single_table.h"

#include <algorithm>
#include <cctype>

#include "model/sql_sections.h"

namespace db_client {

namespace {

enum class TokenKind { Word, QuotedName, Literal, Symbol };

struct Token {
  TokenKind kind;
  std::string text;  // a word upper-cased; a quoted name without its quotes
};

std::string upper(std::string_view word) {
  std::string out(word);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char character) { return static_cast<char>(std::toupper(character)); });
  return out;
}

// Bytes of 0x80 and above count as word bytes, so UTF-8 letters in an identifier stay inside one
// word.
bool is_word_byte(unsigned char character) {
  return std::isalnum(character) || character == '_' || character == '$' || character >= 0x80;
}

// Drops the first and last byte and turns each doubled quote character into one, so "a""b" yields
// a"b.
std::string unquoted(std::string_view quoted) {
  const char quote = quoted.front();
  std::string out;
  for (std::size_t index = 1; index + 1 < quoted.size(); ++index) {
    out.push_back(quoted[index]);
    if (quoted[index] == quote && quoted[index + 1] == quote) {
      ++index;
    }
  }
  return out;
}

std::vector<Token> tokens_of(std::string_view sql) {
  std::vector<Token> tokens;
  for (const SqlSection& section : sql_sections(sql)) {
    const std::string_view text = sql.substr(section.begin, section.end - section.begin);
    if (section.kind == SqlSectionKind::Quoted) {
      // A string literal keeps no text, since only its position matters; any other quoted section
      // becomes a name without its quotes.
      tokens.push_back(text.front() == '\'' ? Token{TokenKind::Literal, ""}
                                            : Token{TokenKind::QuotedName, unquoted(text)});
      continue;
    }
    if (section.kind != SqlSectionKind::Code) {
      continue;
    }
    for (std::size_t index = 0; index < text.size();) {
      const auto character = static_cast<unsigned char>(text[index]);
      if (std::isspace(character)) {
        ++index;
      } else if (is_word_byte(character)) {
        std::size_t end = index;
        while (end < text.size() && is_word_byte(static_cast<unsigned char>(text[end]))) {
          ++end;
        }
        tokens.push_back({TokenKind::Word, std::string(text.substr(index, end - index))});
        index = end;
      } else {
        // Every other byte becomes a one-character symbol, so ".", "(" and ";" can be matched by
        // their text.
        tokens.push_back({TokenKind::Symbol, std::string(1, text[index])});
        ++index;
      }
    }
  }
  return tokens;
}

// The comparison ignores case because a word token keeps the user's spelling.
bool is_word(const Token& token, std::string_view upper_word) {
  return token.kind == TokenKind::Word && upper(token.text) == upper_word;
}

bool is_name(const Token& token) {
  return token.kind == TokenKind::QuotedName || token.kind == TokenKind::Word;
}

// Words after which a single source's FROM clause has ended.
bool ends_source(const Token& token) {
  if (token.kind == TokenKind::Symbol) {
    return token.text == ";";
  }
  if (token.kind != TokenKind::Word) {
    return false;
  }
  const std::string word = upper(token.text);
  for (const std::string_view ending :
       {"WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "OFFSET", "FETCH", "WINDOW", "FOR"}) {
    if (word == ending) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> single_table_of(std::string_view sql) {
  const std::vector<Token> tokens = tokens_of(sql);
  if (tokens.empty() || !is_word(tokens.front(), "SELECT")) {
    return std::nullopt;
  }
  // Counting parentheses skips a FROM inside a subquery of the select list. With no FROM at the
  // top level, from stays at tokens.size() and the check below returns nullopt.
  int depth = 0;
  std::size_t from = tokens.size();
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    const Token& token = tokens[index];
    if (token.kind == TokenKind::Symbol && token.text == "(") {
      ++depth;
    } else if (token.kind == TokenKind::Symbol && token.text == ")") {
      --depth;
    } else if (depth == 0 && is_word(token, "FROM")) {
      from = index;
      break;
    }
  }
  std::size_t index = from + 1;
  if (index >= tokens.size() || !is_name(tokens[index])) {
    return std::nullopt;
  }
  std::vector<std::string> name{tokens[index].text};
  ++index;
  // Collects each dotted part, so schema.table gives {schema, table}.
  while (index + 1 < tokens.size() && tokens[index].kind == TokenKind::Symbol &&
         tokens[index].text == "." && is_name(tokens[index + 1])) {
    name.push_back(tokens[index + 1].text);
    index += 2;
  }
  if (index < tokens.size() && is_word(tokens[index], "AS")) {
    ++index;
  }
  // A word that ends the source, such as WHERE, is not taken as an alias.
  if (index < tokens.size() && is_name(tokens[index]) && !ends_source(tokens[index])) {
    ++index;  // the alias
  }
  // Whatever follows must end the statement's source; a join, a second source or a set
  // operation anywhere later also reads another table.
  if (index < tokens.size() && !ends_source(tokens[index])) {
    return std::nullopt;
  }
  // From here on, a later JOIN, UNION, INTERSECT, EXCEPT or SELECT word rejects the statement,
  // even one inside a subquery of the WHERE clause.
  for (; index < tokens.size(); ++index) {
    for (const std::string_view other : {"JOIN", "UNION", "INTERSECT", "EXCEPT", "SELECT"}) {
      if (is_word(tokens[index], other)) {
        return std::nullopt;
      }
    }
  }
  return name;
}

}  // namespace db_client
