/*
 * Drives complete_sql over the sample SQLite database's catalog, with the caret written as '|' in
 * each SQL string. sample_catalog opens the database once, adds two tables whose names need
 * quoting, and loads the catalog structure. complete_at_marker removes the marker and passes its
 * offset as the caret. The tests check how early an expected name ranks and with what kind, and
 * that a qualifier and dot narrow the list to one relation's columns or one schema's relations.
 * They also check that quoting follows the engine, the replace offset, duplicate names and the
 * bound on the list's size.
 */
#include "completion/sql_completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_sqlite/sqlite_connection.h"

namespace db_client {
namespace {

// The sample database's catalog, plus two tables whose names need quoting.
const Catalog& sample_catalog() {
  // Built once, on first use, and shared by every test. The CREATE statements run on the same
  // connection before the catalog is loaded, so both new tables appear in it.
  static const Catalog catalog = [] {
    auto connection = SqliteConnection::open(sample_profile());
    EXPECT_TRUE(connection.has_value());
    for (const char* sql : {"CREATE TABLE \"Order Items\" (\"Line No\" INTEGER, qty INTEGER)",
                            "CREATE TABLE Refunds (refund_id INTEGER, Amount REAL)"}) {
      EXPECT_TRUE(connection->run(sql).has_value()) << sql;
    }
    auto loaded = connection->load_catalog_structure();
    EXPECT_TRUE(loaded.has_value());
    // A failed load yields an empty catalog once the EXPECT above has recorded the failure.
    return loaded.value_or(Catalog{});
  }();
  return catalog;
}

// `sql` with "|" marking the caret.
CompletionList complete_at_marker(std::string sql, Engine engine = Engine::Sqlite) {
  // The marker's offset becomes the caret: 'SELECT ti|' gives caret 9 in 'SELECT ti'.
  const std::size_t caret = sql.find('|');
  EXPECT_NE(caret, std::string::npos) << sql;
  sql.erase(caret, 1);
  return complete_sql(sample_catalog(), engine, sql, caret);
}

std::vector<std::string> inserts(const CompletionList& list) {
  std::vector<std::string> texts;
  for (const CompletionItem& item : list.items) {
    texts.push_back(item.insert);
  }
  return texts;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& piece : texts) {
    text += (text.empty() ? "" : " ") + piece;
  }
  return text;
}

std::vector<std::string> column_names(std::string_view table) {
  std::vector<std::string> names;
  // Names come in the relation's catalog order, which the dot cases compare against exactly.
  for (const CatalogColumn& column : find_relation(sample_catalog(), "main", table)->columns) {
    names.push_back(column.name);
  }
  return names;
}

struct EarlyCase {
  std::string sql;     // with "|" at the caret
  std::string insert;  // offered ...
  std::size_t within;  // ... among the first `within` items
  CompletionKind kind;
};

// Each expected insert must be among the first `within` items and carry the given kind. The cases
// cover quoted inserts, keywords in the case that was typed, and a caret in the last of several
// statements.
TEST(CompleteSql, OffersTheExpectedNameEarly) {
  const std::vector<EarlyCase> cases = {
      {"SELECT ti|", "title", 3, CompletionKind::Column},
      {"SELECT * FROM tr|", "tracks", 2, CompletionKind::Table},
      {"SELECT * FROM tracks t JOIN al|", "albums", 1, CompletionKind::Table},
      {"SELECT * FROM track_c|", "track_catalog", 1, CompletionKind::View},
      {"SELECT cid| FROM invoices", "customer_id", 1, CompletionKind::Column},
      {"SELECT * FROM invoices WHERE to|", "total", 1, CompletionKind::Column},
      {"SELECT c| FROM customers", "customer_id", 1, CompletionKind::Column},
      {"sel|", "select", 1, CompletionKind::Keyword},
      {"SEL|", "SELECT", 1, CompletionKind::Keyword},
      {"SELECT * FROM ma|", "main", 1, CompletionKind::Schema},
      {"SELECT * FROM or|", "\"Order Items\"", 1, CompletionKind::Table},
      {"SELECT * FROM ref|", "\"Refunds\"", 1, CompletionKind::Table},
      {"SELECT am| FROM Refunds", "\"Amount\"", 1, CompletionKind::Column},
      {"SELECT 1; SELECT * FROM tracks; SELECT t| FROM albums", "title", 1, CompletionKind::Column},
  };
  for (const EarlyCase& item : cases) {
    const CompletionList list = complete_at_marker(item.sql);
    const std::vector<std::string> texts = inserts(list);
    const auto found = std::find(texts.begin(), texts.end(), item.insert);
    ASSERT_NE(found, texts.end()) << item.sql << " offered: " << joined(texts);
    EXPECT_LT(static_cast<std::size_t>(found - texts.begin()), item.within)
        << item.sql << " offered: " << joined(texts);
    EXPECT_EQ(list.items[static_cast<std::size_t>(found - texts.begin())].kind, item.kind)
        << item.sql;
  }
}

struct ExactCase {
  std::string sql;
  std::vector<std::string> expected;  // exactly these inserts, in this order
};

TEST(CompleteSql, AfterANameAndADotOnlyThatRelationsColumns) {
  // An alias resolves through FROM or JOIN even when these come after the caret. An unknown alias,
  // a caret inside a string or a comment, and a number before the dot all give no items.
  const std::vector<ExactCase> cases = {
      {"SELECT al.| FROM albums al", column_names("albums")},
      {"SELECT al.| FROM albums AS al JOIN artists ar ON ar.artist_id = al.artist_id",
       column_names("albums")},
      {"SELECT * FROM albums al JOIN artists ar ON ar.| = al.artist_id", column_names("artists")},
      {"SELECT tracks.| FROM tracks", column_names("tracks")},
      {"SELECT invoices.| ", column_names("invoices")},
      {"SELECT main.invoices.to| FROM main.invoices", {"total"}},
      {"SELECT al.ti| FROM albums al", {"title"}},
      {"SELECT oi.| FROM \"Order Items\" oi", {"\"Line No\"", "qty"}},
      {"SELECT zz.| FROM albums al", {}},
      {"SELECT * FROM albums WHERE title = 'al.|", {}},
      {"SELECT * FROM albums -- al.|", {}},
      {"SELECT 1.|", {}},
  };
  for (const ExactCase& item : cases) {
    EXPECT_EQ(inserts(complete_at_marker(item.sql)), item.expected) << item.sql;
  }
}

TEST(CompleteSql, SchemaQualifierOffersItsRelations) {
  // After a schema and a dot, that schema's tables and views are offered, but no columns such as
  // title.
  const std::vector<std::string> texts = inserts(complete_at_marker("SELECT * FROM main.|"));
  const std::vector<std::string> expected = {"albums", "artists", "customers", "genres",
                                             "invoices", "tracks", "track_catalog"};
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << name;
  }
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "title"), 0);
}

TEST(CompleteSql, QuotingFollowsTheEngine) {
  const std::vector<std::pair<Engine, std::string>> cases = {
      {Engine::Sqlite, "\"Order Items\""},
      {Engine::Postgres, "\"Order Items\""},
      {Engine::Mysql, "`Order Items`"},
  };
  for (const auto& [engine, expected] : cases) {
    // The inserted text is quoted in the engine's style, while name keeps the catalog's raw
    // spelling.
    const CompletionList list = complete_at_marker("SELECT * FROM Ord|", engine);
    ASSERT_FALSE(list.items.empty());
    EXPECT_EQ(list.items.front().insert, expected);
    EXPECT_EQ(list.items.front().name, "Order Items");
  }
}

TEST(CompleteSql, ReplacesTheTypedWordAndCarriesKinds) {
  // The caret sits inside 'total', so replace_from is the start of the typed word, 29 bytes in.
  // The type name comes from the column's declared type.
  const CompletionList list = complete_at_marker("SELECT * FROM invoices WHERE tot|al > 1");
  EXPECT_EQ(list.replace_from, std::string("SELECT * FROM invoices WHERE ").size());
  ASSERT_FALSE(list.items.empty());
  EXPECT_EQ(list.items.front().name, "total");
  EXPECT_EQ(list.items.front().kind, CompletionKind::Column);
  EXPECT_EQ(list.items.front().type_name, "NUMERIC(10,2)");
}

TEST(CompleteSql, ANameIsOfferedOnceAndTheListIsBounded) {
  // A bare SELECT offers no more than kMaxCompletionItems items.
  EXPECT_LE(complete_at_marker("SELECT |").items.size(), kMaxCompletionItems);
  // Each of these names must be offered exactly once.
  const std::vector<std::string> names = inserts(complete_at_marker("SELECT n|"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "name"), 1) << joined(names);
  const std::vector<std::string> countries = inserts(complete_at_marker("SELECT co|"));
  EXPECT_EQ(std::count(countries.begin(), countries.end(), "country"), 1) << joined(countries);
}

}  // namespace
}  // namespace db_client
