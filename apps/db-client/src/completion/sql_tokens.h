// A small SQL tokenizer for completion: words, quoted names, literals and punctuation, with
// comments left out. It reads the text through the same sections as the statement analysis
// (model/sql_sections.h), so a ";" or a name inside a string or a comment never counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalog.h"

namespace db_client {

enum class SqlTokenKind : std::uint8_t {
  Word,        // letters, digits, "_", "$" and non-ASCII bytes
  QuotedName,  // "…" or `…`; text is the name without its quotes
  Literal,     // '…'
  Dot,
  Comma,
  Other,  // any other punctuation, one byte each
};

struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::Other;
  std::string text;  // a word as written; a quoted name unquoted (doubled quotes undone)
  std::size_t begin = 0;  // bytes [begin, end) of the text
  std::size_t end = 0;

  bool is_name() const { return kind == SqlTokenKind::Word || kind == SqlTokenKind::QuotedName; }
  // True for a word equal to `keyword` (upper case) in any case.
  bool is_keyword(std::string_view keyword) const;
};

// True for the bytes that make up an unquoted word.
bool is_sql_word_byte(char byte);

// The tokens of `sql` in text order.
std::vector<SqlToken> sql_tokens(std::string_view sql);

// A relation named in a FROM, JOIN, UPDATE or INTO clause, with its alias when it has one.
struct TableReference {
  std::optional<std::string> schema;
  std::string name;
  std::optional<std::string> alias;

  friend bool operator==(const TableReference&, const TableReference&) = default;
};

// The relations one statement names, in text order.
std::vector<TableReference> table_references(const std::vector<SqlToken>& tokens);

// The catalog relation a reference names: exact spelling first, then any case; none when
// the catalog has no such relation.
std::optional<RelationRef> resolve_reference(const Catalog& catalog,
                                             const TableReference& reference);

}  // namespace db_client
