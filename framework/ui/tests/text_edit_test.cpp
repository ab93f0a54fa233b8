/*
 * Tests minimal_edit, diff_edits, apply_edit and EditHistory. A TextEdit is a byte position with
 * removed and inserted text. minimal_edit makes one edit from the longest common prefix and
 * suffix, kept on code-point boundaries. diff_edits may return several edits, ordered from the end
 * of the text, so applying them one after another leaves the earlier positions valid. EditHistory
 * groups local edits into undo steps, and rebase shifts the recorded steps past remote edits
 * applied to the same text, or drops steps a remote edit overlaps.
 */
#include "framework/ui/detail/text_edit.h"

#include <gtest/gtest.h>

namespace wexo_ui::detail {

// gtest finds this PrintTo in TextEdit's namespace and uses it to show a failing edit as
// {position, "removed", "inserted"}.
void PrintTo(const TextEdit& edit, std::ostream* out) {
  *out << "{" << edit.position << ", \"" << edit.removed << "\", \"" << edit.inserted << "\"}";
}

namespace {

TEST(TextEditTest, MinimalEditKeepsPrefixAndSuffixOnCodePointBoundaries) {
  struct Case {
    std::string before;
    std::string after;
    TextEdit expected;
  };
  // "aaa" to "aaaa": the whole 3-byte text is a common prefix, so the insertion lands at 3, not 0;
  // an unchanged text gives its own length, 9, as the position.
  const Case cases[] = {
      {"", "", {0, "", ""}},
      {"SELECT 1;", "SELECT 1;", {9, "", ""}},
      {"SELECT 1;", "SELECT 12;", {8, "", "2"}},
      {"SELECT 12;", "SELECT 1;", {8, "2", ""}},
      {"abc", "xbc", {0, "a", "x"}},
      {"aaa", "aaaa", {3, "", "a"}},
      {"", "new", {0, "", "new"}},
      {"old", "", {0, "old", ""}},
      // é (C3 A9) and è (C3 A8) share their first byte: the edit takes the whole code point.
      {"caf\u00e9", "caf\u00e8", {3, "\u00e9", "\u00e8"}},
      // ü (C3 BC) and ǜ (C7 9C) share their last... nothing; € (E2 82 AC) vs ₭ (E2 82 AD).
      {"1\u20ac2", "1\u20ad2", {1, "\u20ac", "\u20ad"}},
      // Shared trailing continuation bytes: ¬ (C2 AC) vs € (E2 82 AC).
      {"x\u00acy", "x\u20acy", {1, "\u00ac", "\u20ac"}},
  };
  for (const Case& test_case : cases) {
    const TextEdit edit = minimal_edit(test_case.before, test_case.after);
    EXPECT_EQ(edit, test_case.expected) << test_case.before << " -> " << test_case.after;
    std::string applied = test_case.before;
    // Applying the edit to the old text must give the new one, so position, removed and inserted
    // agree with each other.
    apply_edit(applied, edit);
    EXPECT_EQ(applied, test_case.after);
  }
}

TEST(TextEditTest, DiffEditsAreSmallSeparateAndApplyFromTheEnd) {
  struct Case {
    std::string before;
    std::string after;
    std::vector<TextEdit> expected;
  };
  // Edits come by descending position: in the second case the append at 24 precedes the insert at
  // 0, so that insert, applied last, cannot shift the append.
  const Case cases[] = {
      {"same", "same", {}},
      {"SELECT name FROM tracks;", "-- top\nSELECT name FROM tracks; -- end",
       {{24, "", " -- end"}, {0, "", "-- top\n"}}},
      {"a b c d", "a B c D", {{6, "d", "D"}, {2, "b", "B"}}},
      {"caf\u00e9 ok caf\u00e9", "caf\u00e8 ok caf\u00e8",
       {{12, "\u00e9", "\u00e8"}, {3, "\u00e9", "\u00e8"}}},
      {"x\u00acy\u00ac", "x\u20acy\u20ac",
       {{4, "\u00ac", "\u20ac"}, {1, "\u00ac", "\u20ac"}}},
      {"abc", "", {{0, "abc", ""}}},
  };
  for (const Case& test_case : cases) {
    const std::vector<TextEdit> edits = diff_edits(test_case.before, test_case.after);
    EXPECT_EQ(edits, test_case.expected) << test_case.before << " -> " << test_case.after;
    std::string applied = test_case.before;
    for (const TextEdit& edit : edits) {
      apply_edit(applied, edit);
    }
    EXPECT_EQ(applied, test_case.after);
  }

  // Beyond the step limit one edit replaces the changed middle.
  std::string before(3000, 'a');
  // Every one of 3000 bytes differs; the result is then the same single edit minimal_edit gives.
  std::string after(3000, 'b');
  const std::vector<TextEdit> edits = diff_edits(before, after);
  ASSERT_EQ(edits.size(), 1U);
  EXPECT_EQ(edits[0], minimal_edit(before, after));

  // Many scattered changes within the limit still come out separately and apply.
  std::string text;
  std::string changed;
  // 200 lines, of which every tenth (0, 10, … 190) turns "line" into "LINE": 20 separate edits.
  for (int index = 0; index < 200; ++index) {
    text += "line " + std::to_string(index) + "\n";
    changed += (index % 10 == 0 ? "LINE " : "line ") + std::to_string(index) + "\n";
  }
  const std::vector<TextEdit> scattered = diff_edits(text, changed);
  EXPECT_EQ(scattered.size(), 20U);
  // Applied in the order returned, from the end of the text.
  for (const TextEdit& edit : scattered) {
    apply_edit(text, edit);
  }
  EXPECT_EQ(text, changed);
}

// A text with its local history, and remote edits applied beside it.
struct Editor {
  std::string text;
  EditHistory history;

  void local(TextEdit edit) {
    apply_edit(text, edit);
    history.record(std::move(edit));
  }
  void remote(const TextEdit& edit) {
    apply_edit(text, edit);
    // Rebasing after the text changed lets the history shift or drop recorded steps so that later
    // undo positions refer to the text including the remote edit.
    history.rebase(edit);
  }
  void undo() {
    // undo returns an edit for the caller to apply; the history holds no text of its own.
    const TextEdit edit = history.undo();
    apply_edit(text, edit);
  }
  void redo() {
    const TextEdit edit = history.redo();
    apply_edit(text, edit);
  }
};

TEST(EditHistoryTest, TypingAndDeletingRunsAreOneStepEach) {
  Editor editor{"SELECT ;", {}};
  for (const char* typed : {"1", "2", "3"}) {
    // 7 + size − 8 is the position just after the last typed character: 7, 8, 9 on a text growing
    // from 8 bytes. Adjacent inserts group into one step.
    editor.local({7 + editor.text.size() - 8, "", typed});
  }
  ASSERT_EQ(editor.text, "SELECT 123;");
  // Each Backspace removes the byte just before the previous one, 9 then 8, so the two deletions
  // form one run.
  editor.local({9, "3", ""});  // Backspace twice
  editor.local({8, "2", ""});
  ASSERT_EQ(editor.text, "SELECT 1;");
  editor.undo();
  EXPECT_EQ(editor.text, "SELECT 123;") << "the Backspace run is one step";
  editor.undo();
  EXPECT_EQ(editor.text, "SELECT ;") << "the typing run is one step";
  EXPECT_FALSE(editor.history.can_undo());
  editor.redo();
  EXPECT_EQ(editor.text, "SELECT 123;");
  editor.redo();
  EXPECT_EQ(editor.text, "SELECT 1;");
  EXPECT_FALSE(editor.history.can_redo());

  // Forward deletes at one place group too; a new edit clears the redo steps.
  Editor forward{"abcdef", {}};
  // A forward delete removes at the same position each time, here 1.
  forward.local({1, "b", ""});
  forward.local({1, "c", ""});
  forward.undo();
  EXPECT_EQ(forward.text, "abcdef");
  // A new local edit after an undo discards the redo steps.
  forward.local({0, "", "x"});
  EXPECT_FALSE(forward.history.can_redo());
}

TEST(EditHistoryTest, UndoRevertsOnlyLocalStepsAroundRemoteEdits) {
  struct Case {
    const char* name;
    TextEdit remote;
    std::string after_undo;
    bool undone;  // false: the remote edit touched the step, which was dropped
  };
  // Local: "SELECT 1;" -> typed "0" after the 1 -> "SELECT 10;".
  const Case cases[] = {
      {"remote insert before", {0, "", "-- a\n"}, "-- a\nSELECT 1;", true},
      {"remote insert after", {10, "", " -- b"}, "SELECT 1; -- b", true},
      {"remote delete before", {0, "SELECT", "select"}, "select 1;", true},
      {"remote insert right before the step", {8, "", "+"}, "SELECT 1+;", true},
      {"remote edit of the typed text", {8, "0", "5"}, "SELECT 15;", false},
      {"remote delete across the step", {6, " 10", ""}, "SELECT;", false},
  };
  for (const Case& test_case : cases) {
    Editor editor{"SELECT 1;", {}};
    // The local step inserts "0" at 8. A remote insert exactly at 8 counts as before the step,
    // which moves to 9; a remote edit covering byte 8 drops the step, so undo then changes
    // nothing.
    editor.local({8, "", "0"});
    editor.remote(test_case.remote);
    EXPECT_EQ(editor.history.can_undo(), test_case.undone) << test_case.name;
    editor.undo();
    EXPECT_EQ(editor.text, test_case.after_undo) << test_case.name;
  }
}

TEST(EditHistoryTest, RedoStepsFollowRemoteEditsToo) {
  Editor editor{"a b", {}};
  editor.local({3, "", " c"});
  // break_group ends the current step, so the two inserts undo separately.
  editor.history.break_group();
  editor.local({0, "", "x "});
  ASSERT_EQ(editor.text, "x a b c");
  editor.undo();
  editor.undo();
  ASSERT_EQ(editor.text, "a b");
  // The remote insert at 1 lies before both redo steps' positions, so both shift and still apply
  // after it.
  editor.remote({1, "", " remote"});
  ASSERT_EQ(editor.text, "a remote b");
  editor.redo();
  EXPECT_EQ(editor.text, "a remote b c");
  editor.redo();
  EXPECT_EQ(editor.text, "x a remote b c");

  // Older steps below one a remote edit touched are dropped with it.
  Editor touched{"one two", {}};
  touched.local({7, "", "!"});
  touched.history.break_group();
  touched.local({0, "", ">"});
  // The remote edit replaces the byte at 1, just after the '>' inserted at 0, and touches neither
  // step, so both still undo and the remote change stays.
  touched.remote({1, "o", "O"});
  EXPECT_TRUE(touched.history.can_undo()) << "the top step '>' is untouched";
  touched.undo();
  EXPECT_EQ(touched.text, "One two!");
  EXPECT_TRUE(touched.history.can_undo());
  touched.undo();
  EXPECT_EQ(touched.text, "One two");
}

}  // namespace
}  // namespace wexo_ui::detail
