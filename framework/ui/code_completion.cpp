/*
 * Pads each completion label to a shared column, in code points, so the details line up in a
 * monospace list, and blanks out control bytes.
 */
#include "framework/ui/code_completion.h"

#include <algorithm>

#include "framework/ui/detail/utf8.h"

namespace wexo_ui {
namespace {

// Labels longer than this do not widen the label column.
constexpr std::size_t kMaxLabelColumn = 32;
constexpr std::size_t kColumnGap = 2;

// Works byte by byte: only ASCII controls and DEL match, so UTF-8 sequences are untouched and the
// code point count is unchanged.
std::string without_controls(std::string_view text) {
  std::string clean(text);
  std::replace_if(
      clean.begin(), clean.end(),
      [](char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; }, ' ');
  return clean;
}

}  // namespace

std::vector<std::string> completion_rows(const std::vector<CompletionEntry>& entries) {
  std::size_t column = 0;
  for (const CompletionEntry& entry : entries) {
    // Longest label wins, but no label counts for more than 32 code points.
    column = std::max(column, std::min(detail::code_point_count(entry.label), kMaxLabelColumn));
  }
  std::vector<std::string> rows;
  rows.reserve(entries.size());
  for (const CompletionEntry& entry : entries) {
    std::string row = without_controls(entry.label);
    if (!entry.detail.empty()) {
      const std::size_t width = detail::code_point_count(entry.label);
      // Labels "id" and "customer_id" give column 11: "id" gets 11 - 2 + 2 = 11 spaces,
      // "customer_id" gets 2; a label at or beyond the column also gets 2.
      row.append(width < column ? column - width + kColumnGap : kColumnGap, ' ');
      row += without_controls(entry.detail);
    }
    row.push_back(' ');  // air before the list's right edge
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace wexo_ui
