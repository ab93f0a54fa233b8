// Text edits in UTF-8 byte positions, and the local undo history of an editor whose text
// other replicas edit too. Plain C++: the code editor's model, testable without Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wexo_ui::detail {

// Replaces `removed` at byte `position` by `inserted`.
struct TextEdit {
  std::size_t position = 0;
  std::string removed;
  std::string inserted;

  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The smallest edit that turns `before` into `after`: the longest common prefix and then
// the longest common suffix are kept, both cut at code point boundaries of the two texts
// (so the edit never splits a multi-byte sequence). Equal texts give an empty edit.
TextEdit minimal_edit(std::string_view before, std::string_view after);

// The edits that turn `before` into `after`, each as small as a byte-level shortest edit
// script allows (cut at code point boundaries), in descending position order: applied one
// after another to `before`, each position is still valid. Texts that need more than
// kMaxDiffSteps inserted or deleted bytes give the single minimal_edit instead (the search
// costs time and memory growing with the square of the steps; remote edits that arrive
// between two frames are far smaller).
inline constexpr std::size_t kMaxDiffSteps = 256;
std::vector<TextEdit> diff_edits(std::string_view before, std::string_view after);

// `edit`, made on `before`, carried over to `current` (`before` with other replicas' edits
// folded in), as edits of `current` in descending position order. The insertion goes where
// the text around it went (after another replica's replacement it falls inside of); the
// removal takes only those removed bytes `current` still holds. Positions stay on code point
// boundaries of `current`. Equal texts give `edit` itself.
std::vector<TextEdit> carry_edit(std::string_view before, const TextEdit& edit,
                                 std::string_view current);

// Applies `edit` to `text`; the edit's `removed` must be at its position.
void apply_edit(std::string& text, const TextEdit& edit);

// Undo and redo of the local edits only. Every entry is kept in the coordinates of the text
// it applies to, so edits made elsewhere (remote edits) are folded in with `rebase`: entries
// after them shift, entries they touch are dropped together with everything older.
//
// Consecutive typing (inserts that continue each other) and consecutive deletions (Backspace
// or Delete runs) form one undo step; any other edit starts a new one.
class EditHistory {
 public:
  // A local edit just made; clears the redo steps.
  void record(TextEdit edit);
  // Ends the current group, so the next edit starts a new undo step.
  void break_group() { grouping_ = false; }
  // An edit made elsewhere, in the current text's coordinates.
  void rebase(const TextEdit& remote);

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  // The edit that undoes the latest step (to apply to the current text); the step moves to
  // the redo list. Empty edit when there is nothing to undo.
  TextEdit undo();
  // The edit that redoes the latest undone step; it moves back to the undo list.
  TextEdit redo();
  void clear();

 private:
  std::vector<TextEdit> undo_;
  std::vector<TextEdit> redo_;
  bool grouping_ = false;
};

}  // namespace wexo_ui::detail
