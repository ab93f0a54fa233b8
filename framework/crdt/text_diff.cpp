/*
 * Rewrites a text object to a new full content by decoding the stored and the wanted text into
 * code points, trimming their common prefix and then their common suffix, and turning only the
 * differing middle into one splice_text call.
 */
#include "framework/crdt/text_diff.h"

#include "framework/crdt/detail/utf8.h"

namespace crdt {

std::expected<void, std::string> splice_text_diffed(Document& document, const ObjectId& text,
                                                    std::string_view new_text) {
  auto current_text = document.text(text);
  if (!current_text) {
    return std::unexpected(current_text.error());
  }
  auto wanted = detail::decode_utf8(new_text);
  if (!wanted) {
    return std::unexpected("new text is not valid UTF-8");
  }
  // Stored text is always valid UTF-8.
  std::u32string current = *detail::decode_utf8(*current_text);
  std::size_t prefix = 0;
  while (prefix < current.size() && prefix < wanted->size() &&
         current[prefix] == (*wanted)[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  // The suffix is bounded by what the prefix left, so the two never overlap: for "aaa" to "aaaa"
  // the prefix is 3, leaving room for no suffix, so one "a" is inserted at 3.
  while (suffix < current.size() - prefix && suffix < wanted->size() - prefix &&
         current[current.size() - 1 - suffix] == (*wanted)[wanted->size() - 1 - suffix]) {
    ++suffix;
  }
  std::size_t delete_count = current.size() - prefix - suffix;
  std::u32string_view inserted =
      std::u32string_view(*wanted).substr(prefix, wanted->size() - prefix - suffix);
  // Identical texts return here without calling splice_text, so no operation is recorded.
  if (delete_count == 0 && inserted.empty()) {
    return {};
  }
  std::string inserted_utf8;
  detail::append_utf8(inserted_utf8, inserted);
  return document.splice_text(text, prefix, delete_count, inserted_utf8);
}

}  // namespace crdt
