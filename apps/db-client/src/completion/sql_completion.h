// Completion in the SQL editor, computed from the catalog already in memory (never a query to
// the server): keywords, schemas, tables, views and columns for the word at the caret.
//
// Order: prefix matches before word-start matches ("cid" → "customer_id"); within each,
// after "name." only that relation's columns (name an alias, a relation of the statement or
// of the catalog) or that schema's relations; after FROM, JOIN, UPDATE or INTO relations and
// schemas, then keywords; elsewhere the columns of the relations the statement names, then
// keywords, relations, schemas and the other columns; catalog order within a group. A name
// offered twice (the same column in two tables) is offered once, where it ranks best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalog.h"
#include "model/connection_profile.h"

namespace db_client {

enum class CompletionKind : std::uint8_t { Keyword, Schema, Table, View, Column };

// "keyword", "schema", "table", "view", "column".
std::string_view completion_kind_text(CompletionKind kind);

struct CompletionItem {
  std::string name;    // as the catalog spells it; keywords in the case they are inserted in
  std::string insert;  // what accepting inserts: the name, quoted when the engine needs it
  CompletionKind kind = CompletionKind::Keyword;
  std::string type_name;  // a column's declared type; empty for the other kinds

  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

// At most this many items are offered.
inline constexpr std::size_t kMaxCompletionItems = 100;

struct CompletionList {
  // Accepting an item replaces bytes [replace_from, caret) (the typed word) with its insert.
  std::size_t replace_from = 0;
  std::vector<CompletionItem> items;  // best first
};

// The completion for the caret at byte `caret` of `sql`. No items inside a string, a quoted
// name or a comment, or after "name." when the name is unknown. Keywords follow the typed
// word's case: lower case when it is all lower case, else upper case.
CompletionList complete_sql(const Catalog& catalog, Engine engine, std::string_view sql,
                            std::size_t caret);

}  // namespace db_client
