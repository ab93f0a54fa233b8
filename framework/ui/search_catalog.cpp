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

std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - left;
  return right > room ? std::numeric_limits<std::uint64_t>::max() : left + right;
}

std::uint64_t next_catalog_id() {
  // 0 stays the empty catalog's, which never hands out a cursor.
  static std::atomic<std::uint64_t> last_id{0};
  return last_id.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::expected<wexo_actions::door::ActionAddress, std::string> decode_action_text(
    std::string_view action) {
  if (!action.starts_with(kActionPrefix)) {
    return std::unexpected("the action text does not start with the action marker");
  }
  return wexo_actions::door::ActionAddress::decode(action.substr(kActionPrefix.size()));
}

std::expected<void, std::string> check_document(const SearchDocument& document,
                                                std::size_t number) {
  const std::string where = "search document " + std::to_string(number);
  if (document.key.empty()) {
    return std::unexpected(where + " has an empty key");
  }
  auto address = decode_action_text(document.entry.action);
  if (!address) {
    return std::unexpected(where + " (" + document.key + "): " + address.error());
  }
  if (address->resource_id != document.key) {
    return std::unexpected(where + " (" + document.key + ") invokes an action of another resource (" +
                           address->resource_id + ")");
  }
  return {};
}

}  // namespace

std::string search_action_text(const wexo_actions::door::ActionAddress& address) {
  return std::string(kActionPrefix) + address.encode();
}

std::expected<wexo_actions::door::ActionAddress, std::string> SearchResult::action_address()
    const {
  return decode_action_text(entry.action);
}

std::expected<std::shared_ptr<const SearchSegment>, std::string> SearchSegment::build(
    std::vector<SearchDocument> documents) {
  auto segment = std::make_shared<SearchSegment>();
  segment->normalized_.reserve(documents.size());
  segment->titles_.reserve(documents.size());
  for (std::size_t number = 0; number < documents.size(); ++number) {
    const SearchDocument& document = documents[number];
    if (auto checked = check_document(document, number); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    std::string normalized = normalize_search_text(document.search_text);
    const auto document_number = static_cast<std::uint32_t>(number);
    // Documents are added in order, so a posting list that already ends with this document
    // has seen the gram or token before in its text: each list stays ordered and distinct.
    const auto add_posting = [document_number](std::vector<std::uint32_t>& postings) {
      if (postings.empty() || postings.back() != document_number) {
        postings.push_back(document_number);
      }
    };
    for_each_gram(normalized, [&](std::string_view, PackedGram packed) {
      add_posting(segment->grams_[packed]);
    });
    std::size_t word_start = 0;
    while (word_start < normalized.size()) {
      std::size_t word_end = normalized.find(' ', word_start);
      if (word_end == std::string::npos) {
        word_end = normalized.size();
      }
      const std::string_view word(normalized.data() + word_start, word_end - word_start);
      auto found = segment->tokens_.find(word);
      if (found == segment->tokens_.end()) {
        found = segment->tokens_.emplace(std::string(word), std::vector<std::uint32_t>{}).first;
      }
      add_posting(found->second);
      word_start = word_end + 1;
    }
    segment->characters_ = saturating_add(segment->characters_, count_code_points(normalized));
    segment->normalized_.push_back(std::move(normalized));
    segment->titles_.push_back(normalize_search_text(document.entry.title));
  }
  segment->documents_ = std::move(documents);
  segment->sorted_tokens_.reserve(segment->tokens_.size());
  for (const auto& [token, postings] : segment->tokens_) {
    segment->sorted_tokens_.emplace_back(token);
  }
  std::sort(segment->sorted_tokens_.begin(), segment->sorted_tokens_.end());
  return std::shared_ptr<const SearchSegment>(std::move(segment));
}

const std::vector<std::uint32_t>* SearchSegment::gram_postings(std::string_view gram) const {
  const std::optional<PackedGram> packed = pack_gram(gram);
  if (!packed) {
    return nullptr;
  }
  const auto found = grams_.find(*packed);
  return found == grams_.end() ? nullptr : &found->second;
}

const std::vector<std::uint32_t>* SearchSegment::token_postings(std::string_view token) const {
  const auto found = tokens_.find(token);
  return found == tokens_.end() ? nullptr : &found->second;
}

std::vector<std::string> SearchSegment::grams() const {
  std::vector<std::string> grams;
  grams.reserve(grams_.size());
  for (const auto& [packed, postings] : grams_) {
    std::string gram;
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
  return from_segments({std::move(*segment)});
}

SearchCatalog SearchCatalog::from_segments(
    std::vector<std::shared_ptr<const SearchSegment>> segments) {
  SearchCatalog catalog;
  catalog.segments_ = std::move(segments);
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
  return id_ != 0 && cursor.catalog_id == id_;
}

const SearchDocument& SearchCatalog::document(std::size_t number) const {
  for (const auto& segment : segments_) {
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
    if (const std::vector<std::uint32_t>* postings = lookup(*segment)) {
      for (const std::uint32_t number : *postings) {
        keys.push_back(segment->document(number).key);
      }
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
  std::set<std::string, std::less<>> grams;
  for (const auto& segment : segments_) {
    for (std::string& gram : segment->grams()) {
      grams.emplace(std::move(gram));
    }
  }
  return {grams.begin(), grams.end()};
}

std::vector<std::string> SearchCatalog::tokens() const {
  std::set<std::string, std::less<>> tokens;
  for (const auto& segment : segments_) {
    for (const std::string_view token : segment->sorted_tokens()) {
      tokens.emplace(token);
    }
  }
  return {tokens.begin(), tokens.end()};
}

}  // namespace wexo_ui
