/*
 * Computes completion items for the word that ends at the caret. complete_sql finds the typed word
 * and returns nothing inside quotes or comments, or for a word starting with a digit. Otherwise it
 * tokenizes only the statement that holds the caret and picks one of three contexts: after "q.",
 * where a relation is expected, or anywhere else. Each context offers its candidates group by
 * group to a Ranking, which sorts them into buckets. best() then reads out at most
 * kMaxCompletionItems, and each chosen item gets the typed word's keyword case or a name quoted by
 * sql_name.
 */
#include "completion/sql_completion.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "completion/name_match.h"
#include "completion/sql_keywords.h"
#include "completion/sql_tokens.h"
#include "model/sql_sections.h"

namespace db_client {
namespace {

// Groups 0 to 4 are the ones complete_sql hands out; the two match classes are NameMatch's Prefix
// and WordStart.
constexpr std::size_t kGroups = 5;
constexpr std::size_t kMatchClasses = 2;

char ascii_lower(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

// The views point into the catalog or the keyword table and are copied into strings only when
// items are built.
struct Candidate {
  std::string_view name;
  CompletionKind kind = CompletionKind::Keyword;
  std::string_view type_name;
};

// Candidates in buckets by (match class, group): reading the buckets in order gives the
// ranking, catalog order inside each. A name is kept once, in the first bucket it reaches;
// callers add groups in rank order, and a name's match class never depends on its group,
// so that first bucket is its best. A bucket takes nothing more once it, or the buckets
// ranked before it, hold a full list: nothing added there could be shown. That also spares
// most of the matching on a large catalog.
class Ranking {
 public:
  explicit Ranking(std::string_view typed) : typed_(typed) {}

  // Prefix buckets are numbered before word-start buckets, so whenever the word-start bucket is
  // open the prefix bucket is open too. In that case the full match_name runs; otherwise only the
  // cheaper prefix test does. For example, "cid" and "customer_id" give WordStart and land in
  // bucket 5 + group.
  void offer(std::size_t group, Candidate candidate) {
    const std::size_t prefix_bucket = bucket_index(NameMatch::Prefix, group);
    const std::size_t word_bucket = bucket_index(NameMatch::WordStart, group);
    const bool prefix_open = open(prefix_bucket);
    const bool word_open = open(word_bucket);
    std::optional<NameMatch> match;
    if (word_open) {
      match = match_name(typed_, candidate.name);
    } else if (prefix_open && starts_with_ignoring_case(typed_, candidate.name)) {
      match = NameMatch::Prefix;
    }
    // seen_ is keyed by kind, so a table and a column with the same name are both kept. A name is
    // marked seen only once its bucket accepts it.
    if (!match || !open(bucket_index(*match, group)) ||
        !seen_[static_cast<std::size_t>(candidate.kind)].insert(candidate.name).second) {
      return;
    }
    buckets_[bucket_index(*match, group)].push_back(candidate);
  }

  // The buckets are read in index order: every prefix group 0 to 4 first, then the word-start
  // groups.
  std::vector<Candidate> best() const {
    std::vector<Candidate> ranked;
    for (const std::vector<Candidate>& bucket : buckets_) {
      for (const Candidate& candidate : bucket) {
        if (ranked.size() == kMaxCompletionItems) {
          return ranked;
        }
        ranked.push_back(candidate);
      }
    }
    return ranked;
  }

 private:
  // For example, WordStart (1) in group 2 gives 1 * 5 + 2 = 7.
  static std::size_t bucket_index(NameMatch match, std::size_t group) {
    return static_cast<std::size_t>(match) * kGroups + group;
  }
  // Could an item added to this bucket still be shown?
  bool open(std::size_t bucket) const {
    // Counts this bucket together with every bucket ranked before it. Once that total reaches 100,
    // anything added here would fall past the cut.
    std::size_t ahead = 0;
    for (std::size_t index = 0; index <= bucket; ++index) {
      ahead += buckets_[index].size();
    }
    return ahead < kMaxCompletionItems;
  }

  std::string_view typed_;
  std::array<std::vector<Candidate>, kGroups * kMatchClasses> buckets_;
  // Indexed by the CompletionKind value, one set for each of the five kinds.
  std::array<std::unordered_set<std::string_view>, 5> seen_;
};

CompletionKind relation_kind(const CatalogRelation& relation) {
  return relation.is_view ? CompletionKind::View : CompletionKind::Table;
}

void offer_columns(Ranking& ranking, std::size_t group, const CatalogRelation& relation) {
  for (const CatalogColumn& column : relation.columns) {
    ranking.offer(group, {column.name, CompletionKind::Column, column.type_name});
  }
}

void offer_relations(Ranking& ranking, std::size_t group, const CatalogSchema& schema) {
  for (const CatalogRelation& relation : schema.tables) {
    ranking.offer(group, {relation.name, relation_kind(relation), {}});
  }
}

void offer_keywords(Ranking& ranking, std::size_t group) {
  for (const std::string_view keyword : sql_keywords()) {
    ranking.offer(group, {keyword, CompletionKind::Keyword, {}});
  }
}

void offer_schemas(Ranking& ranking, std::size_t group, const Catalog& catalog) {
  for (const CatalogSchema& schema : catalog.schemas) {
    ranking.offer(group, {schema.name, CompletionKind::Schema, {}});
  }
}

// True when the caret stands inside a quoted section or a comment.
bool inside_quote_or_comment(std::string_view sql, std::size_t caret) {
  // A section that begins at or after the caret does not hold it, so a caret just before an
  // opening quote is still in code.
  for (const SqlSection& section : sql_sections(sql)) {
    if (section.begin >= caret) {
      break;
    }
    // The caret is inside when it is strictly before the section's end, or exactly at the end of
    // an unterminated string that is still being typed.
    const bool holds = caret < section.end || (!section.terminated && caret == section.end);
    if (holds && section.kind != SqlSectionKind::Code) {
      return true;
    }
  }
  return false;
}

// "a." or "s.a." right before the typed word: the name before the last dot, and the one
// before that when there is one.
struct Qualifier {
  std::optional<std::string> schema;
  std::string name;
};

std::optional<Qualifier> qualifier_before(const std::vector<SqlToken>& tokens, std::size_t at) {
  // `tokens` end before the typed word; `at` is where it begins.
  const std::size_t count = tokens.size();
  // The dot and the name must touch each other and the typed word, so "a.x" qualifies but "a . x"
  // does not.
  if (count < 2 || tokens[count - 1].kind != SqlTokenKind::Dot || tokens[count - 1].end != at ||
      !tokens[count - 2].is_name() || tokens[count - 2].end != tokens[count - 1].begin) {
    return std::nullopt;
  }
  Qualifier qualifier{std::nullopt, tokens[count - 2].text};
  // "s.a." also reads the schema s, provided the four tokens are adjacent.
  if (count >= 4 && tokens[count - 3].kind == SqlTokenKind::Dot &&
      tokens[count - 3].end == tokens[count - 2].begin && tokens[count - 4].is_name() &&
      tokens[count - 4].end == tokens[count - 3].begin) {
    qualifier.schema = tokens[count - 4].text;
  }
  return qualifier;
}

// After FROM, JOIN, UPDATE, INTO or TABLE, or after a comma of a FROM list, a relation is
// expected.
bool expects_relation(const std::vector<SqlToken>& before) {
  if (before.empty()) {
    return false;
  }
  const SqlToken& last = before.back();
  if (last.is_keyword("FROM") || last.is_keyword("JOIN") || last.is_keyword("UPDATE") ||
      last.is_keyword("INTO") || last.is_keyword("TABLE")) {
    return true;
  }
  if (last.kind != SqlTokenKind::Comma) {
    return false;
  }
  // Walks back over keywords only: reaching FROM first means the comma is in a FROM list. "FROM t,
  // |" gives true, while "SELECT a, |" stops at SELECT and gives false.
  for (auto token = before.rbegin(); token != before.rend(); ++token) {
    if (token->kind != SqlTokenKind::Word || !is_sql_keyword(token->text)) {
      continue;
    }
    if (token->is_keyword("FROM")) {
      return true;
    }
    if (token->is_keyword("SELECT") || token->is_keyword("WHERE") || token->is_keyword("BY") ||
        token->is_keyword("ON") || token->is_keyword("SET") || token->is_keyword("VALUES") ||
        token->is_keyword("HAVING") || token->is_keyword("JOIN")) {
      return false;
    }
  }
  return false;
}

// The relation or schema "q." stands for: an alias, a relation the statement names, a
// relation of the catalog, then a schema.
void offer_qualified(Ranking& ranking, const Catalog& catalog, const Qualifier& qualifier,
                     const std::vector<TableReference>& references) {
  // An alias is looked for only when there is no schema. A matching alias ends the search even
  // when it cannot be resolved, so it shadows a relation of the same name.
  if (!qualifier.schema) {
    for (const TableReference& reference : references) {
      if (reference.alias && equal_ignoring_case(*reference.alias, qualifier.name)) {
        if (const std::optional<RelationRef> found = resolve_reference(catalog, reference)) {
          offer_columns(ranking, 0, *found->relation);
        }
        return;
      }
    }
  }
  // A relation that the statement names but that is not in the catalog lets the search go on.
  for (const TableReference& reference : references) {
    if (equal_ignoring_case(reference.name, qualifier.name) &&
        (!qualifier.schema ||
         (reference.schema && equal_ignoring_case(*reference.schema, *qualifier.schema)))) {
      if (const std::optional<RelationRef> found = resolve_reference(catalog, reference)) {
        offer_columns(ranking, 0, *found->relation);
        return;
      }
    }
  }
  // A relation taken straight from the catalog, whether or not the statement names it.
  if (const std::optional<RelationRef> found =
          resolve_reference(catalog, {qualifier.schema, qualifier.name, std::nullopt})) {
    offer_columns(ranking, 0, *found->relation);
    return;
  }
  // "s.a." with an unknown relation offers nothing; two qualifiers never name a schema.
  if (qualifier.schema) {
    return;
  }
  // The exact-spelling pass runs first, so a schema spelled exactly wins over one that matches
  // only when case is ignored.
  for (const bool exact : {true, false}) {
    for (const CatalogSchema& schema : catalog.schemas) {
      if (exact ? schema.name == qualifier.name : equal_ignoring_case(schema.name, qualifier.name)) {
        offer_relations(ranking, 0, schema);
        return;
      }
    }
  }
}

bool all_lower_case(std::string_view typed) {
  // An empty typed word counts as not lower case, so keywords stay upper case.
  return !typed.empty() && std::none_of(typed.begin(), typed.end(),
                                        [](char byte) { return byte >= 'A' && byte <= 'Z'; });
}

}  // namespace

std::string_view completion_kind_text(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Keyword:
      return "keyword";
    case CompletionKind::Schema:
      return "schema";
    case CompletionKind::Table:
      return "table";
    case CompletionKind::View:
      return "view";
    case CompletionKind::Column:
      return "column";
  }
  // Reached only for values outside the enumerators.
  return "keyword";
}

CompletionList complete_sql(const Catalog& catalog, Engine engine, std::string_view sql,
                            std::size_t caret) {
  // The caret is clamped to the text, so an index past the end means the end.
  caret = std::min(caret, sql.size());
  std::size_t word_begin = caret;
  // The typed word is only the part before the caret; word bytes after the caret are replaced too.
  while (word_begin > 0 && is_sql_word_byte(sql[word_begin - 1])) {
    --word_begin;
  }
  CompletionList list{word_begin, {}};
  const std::string_view typed = sql.substr(word_begin, caret - word_begin);
  // A word that starts with a digit is a number, so nothing is offered for it.
  if ((!typed.empty() && typed[0] >= '0' && typed[0] <= '9') ||
      inside_quote_or_comment(sql, caret)) {
    return list;
  }

  // Falls back to the whole text when no range holds the caret. Both ends are inclusive, so a
  // caret right at a statement's end belongs to that statement.
  TextRange statement{0, sql.size()};
  for (const TextRange& range : statement_ranges(sql)) {
    if (range.begin <= caret && caret <= range.end) {
      statement = range;
      break;
    }
  }
  std::vector<SqlToken> tokens =
      sql_tokens(sql.substr(statement.begin, statement.end - statement.begin));
  // Token offsets are relative to the statement, so the word's start is shifted to match.
  const std::size_t typed_at = word_begin - statement.begin;
  std::vector<SqlToken> before;
  for (const SqlToken& token : tokens) {
    // Only tokens that end by the start of the typed word go into the context tests; the typed
    // word's own token does not.
    if (token.end <= typed_at) {
      before.push_back(token);
    }
  }
  // References come from the whole statement, including text after the caret, so "SELECT | FROM t"
  // offers t's columns.
  const std::vector<TableReference> references = table_references(tokens);

  Ranking ranking(typed);
  if (const std::optional<Qualifier> qualifier = qualifier_before(before, typed_at)) {
    offer_qualified(ranking, catalog, *qualifier, references);
  } else if (expects_relation(before)) {
    for (const CatalogSchema& schema : catalog.schemas) {
      offer_relations(ranking, 0, schema);
    }
    offer_schemas(ranking, 1, catalog);
    offer_keywords(ranking, 2);
  } else {
    // named skips a relation the statement mentions twice and keeps its columns out of group 4.
    std::vector<const CatalogRelation*> named;
    for (const TableReference& reference : references) {
      const std::optional<RelationRef> found = resolve_reference(catalog, reference);
      if (found && std::find(named.begin(), named.end(), found->relation) == named.end()) {
        named.push_back(found->relation);
        offer_columns(ranking, 0, *found->relation);
      }
    }
    offer_keywords(ranking, 1);
    for (const CatalogSchema& schema : catalog.schemas) {
      offer_relations(ranking, 2, schema);
    }
    offer_schemas(ranking, 3, catalog);
    for (const CatalogSchema& schema : catalog.schemas) {
      for (const CatalogRelation& relation : schema.tables) {
        if (std::find(named.begin(), named.end(), &relation) == named.end()) {
          offer_columns(ranking, 4, relation);
        }
      }
    }
  }

  const bool lower_keywords = all_lower_case(typed);
  for (const Candidate& candidate : ranking.best()) {
    CompletionItem item{std::string(candidate.name), {}, candidate.kind,
                        std::string(candidate.type_name)};
    if (candidate.kind == CompletionKind::Keyword) {
      if (lower_keywords) {
        // Keywords are stored in upper case and lowered only when every letter typed is lower
        // case.
        std::transform(item.name.begin(), item.name.end(), item.name.begin(), ascii_lower);
      }
      item.insert = item.name;
    } else {
      // Catalog names are inserted quoted whenever the engine needs it.
      item.insert = sql_name(candidate.name, engine);
    }
    list.items.push_back(std::move(item));
  }
  return list;
}

}  // namespace db_client
