/*
 * Builds SearchCatalog from SearchDocuments and checks ranking, paging with cursors, postings,
 * statistics, joining segments and refusal of malformed documents. Each document has a key, search
 * text and an entry whose action text encodes an ActionAddress naming that same key. build returns
 * either the catalog or an error string. query_page takes a query, an optional cursor and a page
 * size, and returns results plus a next cursor while more remain; a cursor is only honoured by the
 * catalog and query that issued it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/search_catalog.h"

namespace wexo_ui {
namespace {

using wexo_actions::door::ActionAddress;

// key is copied, not moved, because it is used again below to build the action address.
SearchDocument document(std::string key, std::string search_text, std::string title,
                        std::string action = "browse") {
  SearchDocument made;
  made.key = key;
  made.search_text = std::move(search_text);
  made.entry.title = std::move(title);
  made.entry.category = "Database";
  made.entry.action = search_action_text(ActionAddress{key, std::move(action)});
  return made;
}

// Six documents in a fixed order; an empty query lists them in this order and postings follow it.
// The saved query is the only one whose action is "run".
std::vector<SearchDocument> sample_documents() {
  return {
      document("t/tracks", "main tracks Table", "tracks"),
      document("c/track_id", "main tracks track_id INTEGER", "track_id"),
      document("t/albums", "main albums Table", "albums"),
      document("c/title", "main albums title TEXT", "title"),
      document("v/top", "main top_tracks View", "top_tracks"),
      document("q/saved", "Attractive query", "Attractive query", "run"),
  };
}

// Reduces a page to its keys in ranked order, so cases compare as plain vectors.
std::vector<std::string> keys(const SearchPage& page) {
  std::vector<std::string> found;
  for (const SearchResult& result : page.results) {
    found.push_back(result.key);
  }
  return found;
}

TEST(SearchCatalog, EmptyCatalogAnswersEmptyPages) {
  const SearchCatalog catalog;
  // Neither a word nor an empty query finds anything in an empty catalog, and a default cursor is
  // not current because no catalog issued it.
  EXPECT_TRUE(catalog.query_page("tracks", std::nullopt, 10).results.empty());
  EXPECT_TRUE(catalog.query_page("", std::nullopt, 10).results.empty());
  EXPECT_EQ(catalog.stats(), SearchStats{});
  EXPECT_FALSE(catalog.cursor_is_current(SearchCursor{}));
}

struct QueryCase {
  std::string query;
  std::vector<std::string> expected_keys;  // ranked
};

TEST(SearchCatalog, RanksWholeWordsThenPrefixesThenInside) {
  const auto catalog = SearchCatalog::build(sample_documents());
  // Printing error() shows why build refused the documents.
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  // In the "rac" case the saved query comes first because "attractive query" is 16 characters
  // against 17 for "main tracks table", so among equal matches the shorter text wins.
  const std::vector<QueryCase> cases = {
      // The title equal to the query first; then the view, whose title holds the word, before
      // the column, whose title does not.
      {"tracks", {"t/tracks", "v/top", "c/track_id"}},
      {"TRACKS", {"t/tracks", "v/top", "c/track_id"}},
      // Equal prefix matches in titles: the shorter text first.
      {"tr", {"t/tracks", "v/top", "c/track_id"}},
      // Prefix matches in titles before a prefix match elsewhere ("table").
      {"t", {"t/tracks", "v/top", "c/title", "c/track_id", "t/albums"}},
      // Short words never match inside a word ("ra" in "tracks").
      {"ra", {}},
      // Longer words do; equal matches rank the shorter text first.
      {"rac", {"q/saved", "t/tracks", "v/top", "c/track_id"}},
      {"albums title", {"c/title"}},
      {"main view", {"v/top"}},
      {"track id", {"c/track_id"}},
      {"nothing", {}},
  };
  for (const QueryCase& test_case : cases) {
    // A page size of 20 exceeds the six documents, so each case sees its whole ranked list on one
    // page.
    EXPECT_EQ(keys(catalog->query_page(test_case.query, std::nullopt, 20)),
              test_case.expected_keys)
        << "query: " << test_case.query;
  }
}

TEST(SearchCatalog, EmptyQueryListsEveryDocumentInOrder) {
  const auto catalog = SearchCatalog::build(sample_documents());
  ASSERT_TRUE(catalog.has_value());
  // A query of only spaces counts as empty: every document in build order, unranked.
  EXPECT_EQ(keys(catalog->query_page("  ", std::nullopt, 20)),
            (std::vector<std::string>{"t/tracks", "c/track_id", "t/albums", "c/title", "v/top",
                                      "q/saved"}));
}

TEST(SearchCatalog, PagesWithCursorsOfItsOwnQuery) {
  const auto catalog = SearchCatalog::build(sample_documents());
  ASSERT_TRUE(catalog.has_value());
  // "main" occurs in five of the texts, so pages of size 2 hold 2, 2 and 1 results.
  const SearchPage first = catalog->query_page("main", std::nullopt, 2);
  ASSERT_EQ(first.results.size(), 2u);
  ASSERT_TRUE(first.next.has_value());
  EXPECT_TRUE(catalog->cursor_is_current(*first.next));

  std::vector<std::string> all = keys(first);
  std::optional<SearchCursor> cursor = first.next;
  // Follows next cursors until a page has none; each page along the way must be non-empty.
  while (cursor) {
    const SearchPage page = catalog->query_page("main", cursor, 2);
    ASSERT_FALSE(page.results.empty());
    for (const std::string& key : keys(page)) {
      all.push_back(key);
    }
    cursor = page.next;
  }
  // The pages joined equal one large page, so paging neither drops nor repeats a result.
  EXPECT_EQ(all, keys(catalog->query_page("main", std::nullopt, 100)));
  EXPECT_EQ(all.size(), 5u);

  // A cursor belongs to its query.
  EXPECT_TRUE(catalog->query_page("albums", first.next, 2).results.empty());
}

TEST(SearchCatalog, CursorsOfAnEarlierCatalogAreNotCurrent) {
  const auto old_catalog = SearchCatalog::build(sample_documents());
  // Two catalogs built from the same documents still issue distinct cursors: the new one rejects
  // the old one's cursor and answers it with an empty page.
  const auto new_catalog = SearchCatalog::build(sample_documents());
  ASSERT_TRUE(old_catalog.has_value() && new_catalog.has_value());
  const SearchPage first = old_catalog->query_page("main", std::nullopt, 1);
  ASSERT_TRUE(first.next.has_value());
  EXPECT_FALSE(new_catalog->cursor_is_current(*first.next));
  EXPECT_TRUE(new_catalog->query_page("main", first.next, 1).results.empty());
}

TEST(SearchCatalog, IdenticalTextsAreBothFoundWithTheirOwnActions) {
  const auto catalog = SearchCatalog::build(
      {document("a", "same words", "same words"), document("b", "same words", "same words")});
  ASSERT_TRUE(catalog.has_value());
  const SearchPage page = catalog->query_page("same", std::nullopt, 10);
  ASSERT_EQ(keys(page), (std::vector<std::string>{"a", "b"}));
  for (const SearchResult& result : page.results) {
    const auto address = result.action_address();
    ASSERT_TRUE(address.has_value()) << address.error();
    // action_address decodes entry.action; its resource must be the document's own key.
    EXPECT_EQ(address->resource_id, result.key);
    EXPECT_EQ(address->action_name, "browse");
  }
}

TEST(SearchCatalog, PostingsAndStatisticsFollowDocumentOrder) {
  const auto catalog = SearchCatalog::build(sample_documents());
  ASSERT_TRUE(catalog.has_value());
  // token_postings lists whole-word matches and gram_postings lists three-code-point windows;
  // "ack" is a window of "tracks" and "track" but not a word.
  EXPECT_EQ(catalog->token_postings("main"),
            (std::vector<std::string>{"t/tracks", "c/track_id", "t/albums", "c/title", "v/top"}));
  EXPECT_EQ(catalog->gram_postings("ack"),
            (std::vector<std::string>{"t/tracks", "c/track_id", "v/top"}));
  EXPECT_TRUE(catalog->token_postings("ack").empty());
  const SearchStats stats = catalog->stats();
  EXPECT_EQ(stats.documents, 6u);
  // "main tracks table" 17 + "main tracks track id integer" 28 + "main albums table" 17 +
  // "main albums title text" 22 + "main top tracks view" 20 + "attractive query" 16.
  EXPECT_EQ(stats.characters, 120u);
}

TEST(SearchCatalog, SegmentsAnswerLikeOneCatalog) {
  std::vector<SearchDocument> documents = sample_documents();
  const auto whole = SearchCatalog::build(documents);
  auto head = SearchSegment::build({documents.begin(), documents.begin() + 2});
  auto middle = SearchSegment::build({documents.begin() + 2, documents.begin() + 5});
  auto tail = SearchSegment::build({documents.begin() + 5, documents.end()});
  ASSERT_TRUE(whole && head && middle && tail);
  // Segments built from consecutive slices of the same documents (2, 3 and 1 of them) are joined
  // in order.
  const SearchCatalog joined = SearchCatalog::from_segments({*head, *middle, *tail});

  // Stats, vocabularies, every posting list and several queries must match the single catalog, so
  // joining keeps document order across segment borders.
  EXPECT_EQ(joined.stats(), whole->stats());
  EXPECT_EQ(joined.grams(), whole->grams());
  EXPECT_EQ(joined.tokens(), whole->tokens());
  for (const std::string& gram : whole->grams()) {
    EXPECT_EQ(joined.gram_postings(gram), whole->gram_postings(gram)) << gram;
  }
  for (const std::string& token : whole->tokens()) {
    EXPECT_EQ(joined.token_postings(token), whole->token_postings(token)) << token;
  }
  for (const char* query : {"", "t", "tr", "main", "rac", "albums title"}) {
    EXPECT_EQ(keys(joined.query_page(query, std::nullopt, 50)),
              keys(whole->query_page(query, std::nullopt, 50)))
        << query;
  }
}

struct BadDocumentCase {
  SearchDocument bad;
  std::string expected_error;
};

TEST(SearchCatalog, RefusesDocumentsThatDoNotNameTheirOwnResource) {
  // The fine document is always first, so each bad one is reported as document 1: the count starts
  // at zero.
  SearchDocument empty_key = document("x", "text", "title");
  empty_key.key.clear();
  SearchDocument no_marker = document("x", "text", "title");
  no_marker.entry.action = "x#browse";
  SearchDocument bad_address = document("x", "text", "title");
  // Only the shared prefix of the error is compared, so the parser's own detail after it may vary.
  bad_address.entry.action = "\x01" "action" "\x1f" "x";
  SearchDocument other_resource = document("x", "text", "title");
  // A well-formed address, but it names resource "y" while the document's key is "x".
  other_resource.entry.action = search_action_text(ActionAddress{"y", "browse"});

  const std::vector<BadDocumentCase> cases = {
      {empty_key, "search document 1 has an empty key"},
      {no_marker, "search document 1 (x): the action text does not start with the action marker"},
      {bad_address, "search document 1 (x): "},
      {other_resource, "search document 1 (x) invokes an action of another resource (y)"},
  };
  for (const BadDocumentCase& test_case : cases) {
    const auto catalog =
        SearchCatalog::build({document("fine", "fine", "fine"), test_case.bad});
    ASSERT_FALSE(catalog.has_value()) << test_case.expected_error;
    // starts_with lets each expected message be a prefix of the full error.
    EXPECT_TRUE(catalog.error().starts_with(test_case.expected_error)) << catalog.error();
  }
}

}  // namespace
}  // namespace wexo_ui
