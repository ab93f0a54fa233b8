// The command search's index: documents (a key, the text to match and the entry shown),
// postings of grams and tokens, statistics, ranked and paged queries.
//
// A catalog is immutable once built and cheap to copy: it is a list of shared segments,
// each an index of consecutive documents. Applications that rebuild often keep the segments
// whose documents did not change and build only the others; the catalog made of them
// answers exactly like one built from all documents at once. Every catalog built gets a
// fresh identity, so paging cursors of an older catalog stop being current.
//
// Plain C++; a catalog may be queried from any thread while nobody mutates that object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/actions/address.h"

namespace wexo_ui {

// The action text of an entry: U+0001, "action", U+001F, then the address's text form.
std::string search_action_text(const wexo_actions::door::ActionAddress& address);

// What the palette shows for one document and what choosing it invokes.
struct SearchEntry {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> description;
  std::string category;
  std::string action;  // search_action_text(...) of the invoked action

  friend bool operator==(const SearchEntry&, const SearchEntry&) = default;
};

struct SearchDocument {
  std::string key;          // non-empty; the resource the entry's action addresses
  std::string search_text;  // matched after normalize_search_text
  SearchEntry entry;

  friend bool operator==(const SearchDocument&, const SearchDocument&) = default;
};

struct SearchResult {
  std::string key;
  SearchEntry entry;

  // The address in the entry's action text; fails when the text is not one.
  std::expected<wexo_actions::door::ActionAddress, std::string> action_address() const;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchStats {
  std::size_t documents = 0;
  std::uint64_t characters = 0;  // code points of the normalised texts, saturating

  friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

// Where the next page of one query starts. Valid only for the catalog and the query that
// produced it.
struct SearchCursor {
  std::uint64_t catalog_id = 0;
  std::string query;  // normalised
  std::size_t offset = 0;

  friend bool operator==(const SearchCursor&, const SearchCursor&) = default;
};

struct SearchPage {
  std::vector<SearchResult> results;
  std::optional<SearchCursor> next;  // none after the last page
};

// Consecutive documents with their postings, numbered from 0 within the segment.
class SearchSegment {
 public:
  // Checks and indexes `documents`: each key must be non-empty and each action text must
  // decode to an address of the document's own key; the first offending document fails the
  // whole build with a text naming it.
  static std::expected<std::shared_ptr<const SearchSegment>, std::string> build(
      std::vector<SearchDocument> documents);

  std::size_t size() const { return documents_.size(); }
  const SearchDocument& document(std::size_t number) const { return documents_[number]; }
  const std::string& normalized_text(std::size_t number) const { return normalized_[number]; }
  const std::string& normalized_title(std::size_t number) const { return titles_[number]; }
  std::uint64_t characters() const { return characters_; }

  // Document numbers holding the gram / token, ascending; empty when none does.
  std::span<const std::uint32_t> gram_postings(std::string_view gram) const;
  std::span<const std::uint32_t> token_postings(std::string_view token) const;
  // Every distinct token, sorted by bytes, and every distinct gram (unordered).
  const std::vector<std::string_view>& sorted_tokens() const { return sorted_tokens_; }
  std::vector<std::string> grams() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::vector<SearchDocument> documents_;
  std::vector<std::string> normalized_;
  std::vector<std::string> titles_;
  // Grams: an open-addressing table (linear probing, a power of two long, at most half
  // full) from the packed gram (never 0: 0 marks a free slot) to the gram's number; gram
  // number g owns gram_documents_[gram_begin_[g], gram_begin_[g + 1]).
  struct GramSlot {
    std::uint64_t packed = 0;
    std::uint32_t number = 0;
  };
  std::vector<GramSlot> gram_slots_;
  std::vector<std::uint64_t> gram_keys_;  // by gram number
  std::vector<std::uint32_t> gram_begin_;
  std::vector<std::uint32_t> gram_documents_;
  struct Token {
    std::vector<std::uint32_t> postings;
    // While building: the token's gram numbers, a range of the build's gram pool (a word's
    // grams are found once, however many documents hold the word).
    std::uint32_t grams_begin = 0;
    std::uint32_t grams_end = 0;
  };
  std::unordered_map<std::string, Token, Hash, std::equal_to<>> tokens_;
  std::vector<std::string_view> sorted_tokens_;  // views of tokens_'s keys
  std::uint64_t characters_ = 0;
};

class SearchCatalog {
 public:
  // The empty catalog: no documents, every query answers an empty page.
  SearchCatalog() = default;

  // One catalog of all `documents`, or the first document's check failure.
  static std::expected<SearchCatalog, std::string> build(std::vector<SearchDocument> documents);
  // The documents of the segments in order, numbered across them. Precondition: no null
  // segment.
  static SearchCatalog from_segments(std::vector<std::shared_ptr<const SearchSegment>> segments);

  SearchStats stats() const;
  // True when `cursor` was handed out by this catalog.
  bool cursor_is_current(const SearchCursor& cursor) const;

  // Up to `page_size` (at least 1) results of `query`, best first, starting at `after`
  // (from the start when none). A document matches when every word of the normalised query
  // is a word of its normalised text, the start of one, or, for words of three or more
  // characters, inside one. Ranking: a title equal to the query first; then the most
  // whole-word, then start-of-word matches (matches in the title weigh more); then the
  // shorter text; then document order. An empty query lists every document in order. A
  // cursor that is not current, or was made for another query, answers an empty page.
  SearchPage query_page(std::string_view query, const std::optional<SearchCursor>& after,
                        std::size_t page_size) const;

  // Inspection, in document order across segments.
  std::size_t document_count() const { return stats().documents; }
  const SearchDocument& document(std::size_t number) const;
  // Keys of the documents holding the gram / token, in document order.
  std::vector<std::string> gram_postings(std::string_view gram) const;
  std::vector<std::string> token_postings(std::string_view token) const;
  // Every distinct gram / token of the catalog, sorted.
  std::vector<std::string> grams() const;
  std::vector<std::string> tokens() const;

 private:
  std::vector<std::shared_ptr<const SearchSegment>> segments_;
  std::uint64_t id_ = 0;
};

}  // namespace wexo_ui
