// What a code editor's completion list offers: the application computes the entries for
// the text and caret (CodeEditor::set_completion_provider); the editor shows them, and
// accepting one replaces the typed word with the entry's text. Plain C++.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wexo_ui {

struct CompletionEntry {
  std::string label;   // the name shown, e.g. "customer_id"
  std::string detail;  // shown beside it, e.g. "column · INTEGER"
  std::string insert;  // what accepting inserts in place of the typed word

  friend bool operator==(const CompletionEntry&, const CompletionEntry&) = default;
};

struct CompletionProposal {
  // Accepting replaces bytes [replace_from, caret) of the text (the typed word).
  std::size_t replace_from = 0;
  std::vector<CompletionEntry> entries;  // best first; empty: nothing to offer
};

// Called on the UI thread with the editor's text (UTF-8) and the caret as a byte offset
// into it; must answer quickly, since it runs on keystrokes.
using CompletionProvider =
    std::function<CompletionProposal(std::string_view text, std::size_t caret)>;

// The rows of the list as shown: each label padded to the longest (in code points, up to a
// limit) so that the details line up in the editor's monospace font, then the detail.
// Control characters become spaces, so no row can break the list apart; a space ends each
// row, as air before the list's edge.
std::vector<std::string> completion_rows(const std::vector<CompletionEntry>& entries);

}  // namespace wexo_ui
