/*
 * Builds and queries an in-memory search index. SearchSegment::build checks each document,
 * normalizes its search text and splits it on spaces into tokens. For each token and each packed
 * gram it gathers the ordered list of documents that hold it; grams are found through an
 * open-addressing hash table, and their postings are stored back to back in one array. A
 * SearchCatalog is a list of shared segments with a process-wide id: it numbers documents across
 * the segments in order and answers posting queries with document keys. Each document's action
 * text is a marker followed by an encoded ActionAddress that must name the document's own key.
 */
#include "framework/ui/search_catalog.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <utility>

#include "framework/ui/search_text.h"

namespace wexo_ui {
namespace {

constexpr std::string_view kActionPrefix = "\x01" "action" "\x1f";

// Clamps at the maximum instead of wrapping: with left at max - 5 and right 10, room is 5, so the
// result is the maximum.
std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - left;
  return right > room ? std::numeric_limits<std::uint64_t>::max() : left + right;
}

std::uint64_t next_catalog_id() {
  // 0 stays the empty catalog's, which never hands out a cursor.
  static std::atomic<std::uint64_t> last_id{0};
  // Relaxed order is enough because only the uniqueness of the value matters; the first id handed
  // out is 1.
  return last_id.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::expected<wexo_actions::door::ActionAddress, std::string> decode_action_text(
    std::string_view action) {
  // Text without the marker is rejected before any decoding.
  if (!action.starts_with(kActionPrefix)) {
    return std::unexpected("the action text does not start with the action marker");
  }
  return wexo_actions::door::ActionAddress::decode(action.substr(kActionPrefix.size()));
}

std::expected<void, std::string> check_document(const SearchDocument& document,
                                                std::size_t number) {
  // Errors name the document by its position, and by its key once that is known to be non-empty.
  const auto where = [number] { return "search document " + std::to_string(number); };
  if (document.key.empty()) {
    return std::unexpected(where() + " has an empty key");
  }
  const std::string_view action = document.entry.action;
  // Fast path: an action that encodes this document's own address passes without being decoded.
  if (action.starts_with(kActionPrefix) &&
      wexo_actions::door::ActionAddress::is_encoded_address_of(action.substr(kActionPrefix.size()),
                                                               document.key)) {
    return {};
  }
  // Otherwise the action is decoded so the error can say why it fails; an address that decodes to
  // this document's key also passes.
  auto address = decode_action_text(document.entry.action);
  if (!address) {
    return std::unexpected(where() + " (" + document.key + "): " + address.error());
  }
  if (address->resource_id != document.key) {
    return std::unexpected(where() + " (" + document.key +
                           ") invokes an action of another resource (" +
                           address->resource_id + ")");
  }
  return {};
}

}  // namespace

std::string search_action_text(const wexo_actions::door::ActionAddress& address) {
  std::string text;
  // Reserved for the marker and both names; decode_action_text reverses the result.
  text.reserve(kActionPrefix.size() + address.resource_id.size() + address.action_name.size() + 1);
  text.append(kActionPrefix);
  address.append_encoded(text);
  return text;
}

std::expected<wexo_actions::door::ActionAddress, std::string> SearchResult::action_address()
    const {
  return decode_action_text(entry.action);
}

namespace {

std::size_t slot_of(std::uint64_t packed, std::size_t mask) {
  // Fibonacci hashing spreads the packed code points over the table.
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
}

}  // namespace

// The gram postings are built in two passes: the first numbers each distinct gram and notes,
// per document, the grams it holds (each once); the second lays the postings out in one array.
std::expected<std::shared_ptr<const SearchSegment>, std::string> SearchSegment::build(
    std::vector<SearchDocument> documents) {
  auto segment = std::make_shared<SearchSegment>();
  segment->normalized_.reserve(documents.size());
  segment->titles_.reserve(documents.size());
  // Sized from the document count so that the table seldom grows while it is filled.
  std::size_t capacity = 64;
  // The table starts at the smallest power of two from 64 upward that gives four slots per
  // document: 100 documents give 512.
  while (capacity < 4 * documents.size()) {
    capacity *= 2;
  }
  segment->gram_slots_.assign(capacity, GramSlot{});
  std::vector<std::uint32_t> gram_counts;
  std::vector<std::uint32_t> last_document;  // by gram number: 1 + the last document seen
  std::vector<std::uint32_t> held;          // gram numbers, document after document
  std::vector<std::uint32_t> held_end;      // by document: the end of its grams in `held`
  std::vector<std::uint32_t> word_grams;    // gram numbers of each distinct word (Token)
  held_end.reserve(documents.size());
  segment->tokens_.reserve(documents.size());
  // Returns the gram's number, giving a new gram the next free number; it grows `capacity` and the
  // per-gram vectors as it goes.
  const auto number_of = [&](std::uint64_t packed) {
    std::size_t mask = capacity - 1;
    std::size_t slot = slot_of(packed, mask);
    // Linear probing, where a packed value of 0 marks an empty slot.
    while (segment->gram_slots_[slot].packed != 0) {
      if (segment->gram_slots_[slot].packed == packed) {
        return segment->gram_slots_[slot].number;
      }
      slot = (slot + 1) & mask;
    }
    const auto number = static_cast<std::uint32_t>(segment->gram_keys_.size());
    segment->gram_slots_[slot] = {packed, number};
    segment->gram_keys_.push_back(packed);
    gram_counts.push_back(0);
    last_document.push_back(0);
    // Keeps the table at most half full. When it grows, every known gram is reinserted under its
    // existing number, read back from gram_keys_.
    if (2 * segment->gram_keys_.size() > capacity) {
      capacity *= 2;
      mask = capacity - 1;
      segment->gram_slots_.assign(capacity, GramSlot{});
      for (std::uint32_t kept = 0; kept < segment->gram_keys_.size(); ++kept) {
        std::size_t free_slot = slot_of(segment->gram_keys_[kept], mask);
        while (segment->gram_slots_[free_slot].packed != 0) {
          free_slot = (free_slot + 1) & mask;
        }
        segment->gram_slots_[free_slot] = {segment->gram_keys_[kept], kept};
      }
    }
    return number;
  };
  for (std::size_t number = 0; number < documents.size(); ++number) {
    const SearchDocument& document = documents[number];
    // The first invalid document fails the whole build, and no segment is returned.
    if (auto checked = check_document(document, number); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    std::string normalized = normalize_search_text(document.search_text);
    const auto document_number = static_cast<std::uint32_t>(number);
    // Documents are added in order, so a posting list that already ends with this document
    // has seen the token before in its text: each list stays ordered and distinct. Grams lie
    // inside words, so a document's grams are those of its words.
    std::size_t word_start = 0;
    while (word_start < normalized.size()) {
      std::size_t word_end = normalized.find(' ', word_start);
      if (word_end == std::string::npos) {
        word_end = normalized.size();
      }
      const std::string_view word(normalized.data() + word_start, word_end - word_start);
      // A word's grams are worked out only on its first appearance in the segment and kept as a
      // range of word_grams; later occurrences reuse that range.
      auto found = segment->tokens_.find(word);
      if (found == segment->tokens_.end()) {
        found = segment->tokens_.emplace(std::string(word), Token{}).first;
        found->second.grams_begin = static_cast<std::uint32_t>(word_grams.size());
        for_each_gram(word, [&](std::string_view, PackedGram packed) {
          word_grams.push_back(number_of(packed));
        });
        found->second.grams_end = static_cast<std::uint32_t>(word_grams.size());
      }
      Token& token = found->second;
      for (std::uint32_t index = token.grams_begin; index < token.grams_end; ++index) {
        const std::uint32_t gram = word_grams[index];
        // last_document stores number + 1, so 0 means not yet seen; a gram shared by several words
        // of one document is counted and held once.
        if (last_document[gram] != document_number + 1) {
          last_document[gram] = document_number + 1;
          ++gram_counts[gram];
          held.push_back(gram);
        }
      }
      // A word repeated in this document finds its list already ending here and adds nothing.
      if (token.postings.empty() || token.postings.back() != document_number) {
        token.postings.push_back(document_number);
      }
      // Skips the space; past the end, the loop stops.
      word_start = word_end + 1;
    }
    held_end.push_back(static_cast<std::uint32_t>(held.size()));
    // Counts the code points of the normalized text, not its bytes.
    segment->characters_ = saturating_add(segment->characters_, count_code_points(normalized));
    segment->normalized_.push_back(std::move(normalized));
    // Titles are normalized too and kept at the same index as their document.
    segment->titles_.push_back(normalize_search_text(document.entry.title));
  }
  segment->gram_begin_.resize(gram_counts.size() + 1);
  for (std::size_t gram = 0; gram < gram_counts.size(); ++gram) {
    // Prefix sums of the counts: counts 2, 1, 3 give starts 0, 2, 3, 6, and gram n's documents lie
    // between starts n and n + 1.
    segment->gram_begin_[gram + 1] = segment->gram_begin_[gram] + gram_counts[gram];
  }
  segment->gram_documents_.resize(held.size());
  // One write cursor per gram, starting at that gram's start.
  std::vector<std::uint32_t> filled(segment->gram_begin_.begin(), segment->gram_begin_.end() - 1);
  std::size_t start = 0;
  // Documents are visited in ascending order, so each gram's postings come out ascending.
  for (std::uint32_t document = 0; document < held_end.size(); ++document) {
    for (std::size_t index = start; index < held_end[document]; ++index) {
      segment->gram_documents_[filled[held[index]]++] = document;
    }
    start = held_end[document];
  }
  // Moved only after the loops, which read the documents through references into this vector.
  segment->documents_ = std::move(documents);
  segment->sorted_tokens_.reserve(segment->tokens_.size());
  for (const auto& [token, postings] : segment->tokens_) {
    segment->sorted_tokens_.emplace_back(token);
  }
  // The token keys are sorted here into one list.
  std::sort(segment->sorted_tokens_.begin(), segment->sorted_tokens_.end());
  return std::shared_ptr<const SearchSegment>(std::move(segment));
}

std::span<const std::uint32_t> SearchSegment::gram_postings(std::string_view gram) const {
  const std::optional<PackedGram> packed = pack_gram(gram);
  // pack_gram may reject the text, 0 is the empty-slot marker and is never found, and a segment
  // with no table has nothing to search.
  if (!packed || *packed == 0 || gram_slots_.empty()) {
    return {};
  }
  const std::size_t mask = gram_slots_.size() - 1;
  // Probing stops at the first empty slot; the table is never more than half full, so one exists.
  for (std::size_t slot = slot_of(*packed, mask); gram_slots_[slot].packed != 0;
       slot = (slot + 1) & mask) {
    if (gram_slots_[slot].packed == *packed) {
      const std::uint32_t number = gram_slots_[slot].number;
      // Document numbers within this segment, in ascending order.
      return std::span<const std::uint32_t>(gram_documents_)
          .subspan(gram_begin_[number], gram_begin_[number + 1] - gram_begin_[number]);
    }
  }
  return {};
}

std::span<const std::uint32_t> SearchSegment::token_postings(std::string_view token) const {
  // The token is looked up exactly as given, without normalization.
  const auto found = tokens_.find(token);
  return found == tokens_.end() ? std::span<const std::uint32_t>() : found->second.postings;
}

std::vector<std::string> SearchSegment::grams() const {
  std::vector<std::string> grams;
  grams.reserve(gram_keys_.size());
  for (const std::uint64_t packed : gram_keys_) {
    std::string gram;
    // A packed gram holds three code points in 21-bit fields, with the first in the highest field;
    // each is appended back as text. The list follows gram numbers, that is, the order of first
    // appearance.
    for (const int shift : {42, 21, 0}) {
      search_detail::append_code_point(gram, static_cast<char32_t>((packed >> shift) & 0x1FFFFF));
    }
    grams.push_back(std::move(gram));
  }
  return grams;
}

std::expected<SearchCatalog, std::string> SearchCatalog::build(
    std::vector<SearchDocument> documents) {
  auto segment = SearchSegment::build(std::move(documents));
  if (!segment) {
    return std::unexpected(std::move(segment.error()));
  }
  // The catalog is made over a single segment.
  return from_segments({std::move(*segment)});
}

SearchCatalog SearchCatalog::from_segments(
    std::vector<std::shared_ptr<const SearchSegment>> segments) {
  SearchCatalog catalog;
  catalog.segments_ = std::move(segments);
  // Each catalog made this way gets a fresh id, so cursors from any other catalog no longer count
  // as current.
  catalog.id_ = next_catalog_id();
  return catalog;
}

SearchStats SearchCatalog::stats() const {
  SearchStats stats;
  for (const auto& segment : segments_) {
    stats.documents += segment->size();
    stats.characters = saturating_add(stats.characters, segment->characters());
  }
  return stats;
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  // A catalog whose id is 0, which from_segments never gives, accepts no cursor.
  return id_ != 0 && cursor.catalog_id == id_;
}

const SearchDocument& SearchCatalog::document(std::size_t number) const {
  for (const auto& segment : segments_) {
    // Catalog numbers run through the segments in order: with sizes 3 and 5, number 4 is the
    // second segment's document 1.
    if (number < segment->size()) {
      return segment->document(number);
    }
    number -= segment->size();
  }
  // Callers stay below document_count(); anything else is a programming error.
  std::abort();
}

namespace {

template <typename Lookup>
std::vector<std::string> keys_of(const std::vector<std::shared_ptr<const SearchSegment>>& segments,
                                 Lookup&& lookup) {
  std::vector<std::string> keys;
  for (const auto& segment : segments) {
    // Keys come segment by segment, each in ascending document order; a key present in several
    // segments appears once per segment.
    for (const std::uint32_t number : lookup(*segment)) {
      keys.push_back(segment->document(number).key);
    }
  }
  return keys;
}

}  // namespace

std::vector<std::string> SearchCatalog::gram_postings(std::string_view gram) const {
  return keys_of(segments_, [&](const SearchSegment& segment) { return segment.gram_postings(gram); });
}

std::vector<std::string> SearchCatalog::token_postings(std::string_view token) const {
  return keys_of(segments_,
                 [&](const SearchSegment& segment) { return segment.token_postings(token); });
}

std::vector<std::string> SearchCatalog::grams() const {
  // The set merges the segments' grams into one sorted list without duplicates.
  std::set<std::string, std::less<>> grams;
  for (const auto& segment : segments_) {
    for (std::string& gram : segment->grams()) {
      grams.emplace(std::move(gram));
    }
  }
  return {grams.begin(), grams.end()};
}

std::vector<std::string> SearchCatalog::tokens() const {
  // The tokens are merged the same way, sorted and without duplicates.
  std::set<std::string, std::less<>> tokens;
  for (const auto& segment : segments_) {
    for (const std::string_view token : segment->sorted_tokens()) {
      tokens.emplace(token);
    }
  }
  return {tokens.begin(), tokens.end()};
}

}  // namespace wexo_ui
