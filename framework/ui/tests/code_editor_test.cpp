/*
 * Tests CodeEditor bound to a text object in a crdt::Document. In the headless tests no native
 * widget exists, so keys go through handle_event and painting through draw_embedded into a
 * RecordingScene. The hosted tests let the host create one QsciScintilla per editor, found by an
 * object name equal to the editor's id, and Qt delivers the keys. Throughout, two documents, mine
 * and theirs, exchange changes through merge_into; local edits splice into the bound document, and
 * pull() brings merged remote changes into the editor without marking it dirty. The last group
 * covers the completion list, its row layout and byte-offset selection.
 */
#include "framework/ui/code_editor.h"

#include <gtest/gtest.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QTest>
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "framework/crdt/document.h"
#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"
#include "test_application.h"

namespace wexo_ui {
namespace {

// Stores a new text object under the root key "sql" and assumes the call succeeds. The test for an
// unreadable bound text puts a map under the same key.
crdt::ObjectId make_text(crdt::Document& document) {
  return document.put_object(crdt::Document::root(), "sql", crdt::ObjectKind::Text).value();
}

// Sends target every change source has beyond target's heads. An ASSERT here returns only from
// this helper, not from the calling test.
void merge_into(crdt::Document& target, crdt::Document& source) {
  ASSERT_TRUE(target.apply_changes(source.changes_since(target.heads())).has_value());
}

TEST(CodeEditorTest, LocalEditsAndRemoteEditsMeetInTheDocument) {
  crdt::Document mine;
  const crdt::ObjectId text = make_text(mine);
  ASSERT_TRUE(mine.splice_text(text, 0, 0, "SELECT 1;").has_value());
  crdt::Document theirs;
  merge_into(theirs, mine);

  CodeEditor editor = CodeEditor::local().with_id("sql-editor").with_language("sql");
  editor.bind_text(mine, text);
  EXPECT_EQ(editor.text(), "SELECT 1;");
  // take_dirty reports a local edit and clears the flag. Binding to the document does not count as
  // an edit, and the second call below returns false.
  EXPECT_FALSE(editor.take_dirty());

  editor.set_text("SELECT 12;");
  EXPECT_TRUE(editor.take_dirty());
  EXPECT_FALSE(editor.take_dirty());
  // set_text writes through to the bound document at once, before any pull.
  EXPECT_EQ(mine.text(text).value(), "SELECT 12;");

  ASSERT_TRUE(theirs.splice_text(text, 0, 0, "-- total\n").has_value());
  merge_into(mine, theirs);
  editor.pull();
  EXPECT_EQ(editor.text(), "-- total\nSELECT 12;");
  EXPECT_FALSE(editor.take_dirty()) << "a pull is not a local edit";

  merge_into(theirs, mine);
  EXPECT_EQ(theirs.text(text).value(), "-- total\nSELECT 12;");
}

// A local edit made while the document already holds a remote edit the editor has not
// pulled yet lands where the user made it, relative to the text around it.
TEST(CodeEditorTest, LocalEditBeforeThePullLandsWhereTheUserMadeIt) {
  // Base text "一二三四". The remote edit is applied to theirs and merged into mine, but the editor is
  // not pulled before the local edit, so local_text is still measured against the base.
  struct Case {
    std::size_t remote_at;  // code points
    std::size_t remote_removed;
    std::string remote_inserted;
    std::string local_text;  // the editor's whole text after the local edit
    std::string expected;
  };
  // Each CJK character is three bytes: offsets in bytes and in code points differ.
  const Case cases[] = {
      {0, 0, "\u4e94", "\u4e00\u4e8c\u4e09\u56db\u516d", "\u4e94\u4e00\u4e8c\u4e09\u56db\u516d"},
      {0, 2, "", "\u4e00\u4e8c\u4e09\u56db\u516d", "\u4e09\u56db\u516d"},
      {4, 0, "\u4e03", "\u516d\u4e00\u4e8c\u4e09\u56db", "\u516d\u4e00\u4e8c\u4e09\u56db\u4e03"},
      // The local removal of text the remote edit replaced removes only what is left of it.
      {1, 2, "X", "\u4e00\u4e8c", "\u4e00X"},
      // Typed inside text the remote edit replaced: after the replacement.
      {1, 2, "X", "\u4e00\u4e8c\u516d\u4e09\u56db", "\u4e00X\u516d\u56db"},
  };
  // Traced for the fourth case: the remote edit replaces "二三" with X, giving "一X四". Locally the
  // user cuts the base down to "一二", removing "三四". "三" is already gone, so only "四" is removed,
  // and the result is "一X".
  for (const Case& test_case : cases) {
    crdt::Document mine;
    const crdt::ObjectId text = make_text(mine);
    ASSERT_TRUE(mine.splice_text(text, 0, 0, "\u4e00\u4e8c\u4e09\u56db").has_value());
    crdt::Document theirs;
    merge_into(theirs, mine);
    CodeEditor editor = CodeEditor::local();
    editor.bind_text(mine, text);

    ASSERT_TRUE(theirs
                    .splice_text(text, test_case.remote_at, test_case.remote_removed,
                                 test_case.remote_inserted)
                    .has_value());
    merge_into(mine, theirs);
    // The expected results show that the edit is taken as a change relative to the editor's stale
    // text, not as a whole replacement of the merged document.
    editor.set_text(test_case.local_text);
    editor.pull();
    EXPECT_EQ(mine.text(text).value(), test_case.expected) << test_case.local_text;
    EXPECT_EQ(editor.text(), test_case.expected) << test_case.local_text;
    merge_into(theirs, mine);
    EXPECT_EQ(theirs.text(text).value(), test_case.expected) << test_case.local_text;
  }
}

TEST(CodeEditorTest, UnboundEditorKeepsItsTextLocally) {
  CodeEditor editor = CodeEditor::local();
  editor.set_text("SELECT 2;");
  editor.pull();
  EXPECT_EQ(editor.text(), "SELECT 2;");
  EXPECT_TRUE(editor.take_dirty());
}


KeyPress key_press(Key key, std::string text, Modifiers modifiers = {}) {
  KeyPress press;
  press.key = key;
  press.text = std::move(text);
  press.modifiers = modifiers;
  return press;
}

KeyPress typed(char character) {
  return key_press(Key::character_key(static_cast<char32_t>(character)), std::string(1, character));
}

// An unfocused editor ignores keys, and a press inside its rect focuses it. Each key is committed
// on its own, so " -- ok" adds exactly six changes.
TEST(CodeEditorTest, HeadlessTypingSplicesEachKeyAndUndoStaysLocal) {
  crdt::Document mine;
  const crdt::ObjectId text = make_text(mine);
  ASSERT_TRUE(mine.splice_text(text, 0, 0, "SELECT 1;").has_value());
  crdt::Document theirs;
  merge_into(theirs, mine);

  CodeEditor editor = CodeEditor::local().with_id("sql-editor");
  editor.bind_text(mine, text);
  editor.set_rect({0, 0, 400, 200});
  EXPECT_EQ(editor.handle_event(typed('x')), EventResult::Ignored) << "not focused";
  PointerPress press;
  press.position = {10, 10};
  EXPECT_EQ(editor.handle_event(press), EventResult::Consumed);
  ASSERT_TRUE(editor.focused());

  const std::size_t changes_before = mine.history_size();
  for (const char character : std::string(" -- ok")) {
    EXPECT_EQ(editor.handle_event(typed(character)), EventResult::Consumed);
    mine.commit();
  }
  EXPECT_EQ(editor.text(), "SELECT 1; -- ok");
  EXPECT_EQ(mine.text(text).value(), "SELECT 1; -- ok");
  EXPECT_EQ(mine.history_size(), changes_before + 6) << "one change per key";
  EXPECT_TRUE(editor.take_dirty());

  // A remote edit arrives; undo takes back the local typing only.
  ASSERT_TRUE(theirs.splice_text(text, 0, 0, "-- r\n").has_value());
  merge_into(mine, theirs);
  editor.pull();
  EXPECT_EQ(editor.text(), "-- r\nSELECT 1; -- ok");
  // One Control+Z removes all six typed keys at once and leaves the pulled remote "-- r\n" in
  // place. Control+Shift+Z then restores the keys.
  editor.handle_event(key_press(Key::character_key('z'), "", {.control = true}));
  EXPECT_EQ(editor.text(), "-- r\nSELECT 1;");
  EXPECT_EQ(mine.text(text).value(), "-- r\nSELECT 1;");
  editor.handle_event(key_press(Key::character_key('z'), "", {.shift = true, .control = true}));
  EXPECT_EQ(editor.text(), "-- r\nSELECT 1; -- ok");
  editor.handle_event(key_press(Key::named(NamedKey::Backspace), ""));
  // Enter carries "\r" as its text, yet the document gets "\n". Backspace before it removed the
  // final "k".
  editor.handle_event(key_press(Key::named(NamedKey::Enter), "\r"));
  EXPECT_EQ(mine.text(text).value(), "-- r\nSELECT 1; -- o\n");
  // Three lines: the trailing newline starts an empty third one. Each is 13 × 1.25 high, so 48.75
  // in all.
  EXPECT_DOUBLE_EQ(editor.content_height(), 3 * 13 * 1.25);
}

// Rebinding "sql" to a map leaves the editor's id naming no text, and the pull must keep the old
// text rather than clear it.
TEST(CodeEditorTest, UnreadableBoundTextKeepsTheEditorAsItIs) {
  crdt::Document document;
  const crdt::ObjectId text = make_text(document);
  ASSERT_TRUE(document.splice_text(text, 0, 0, "SELECT 3;").has_value());
  CodeEditor editor = CodeEditor::local();
  editor.bind_text(document, text);
  // The text object is replaced by a map: the old id no longer names a text.
  ASSERT_TRUE(document.put_object(crdt::Document::root(), "sql", crdt::ObjectKind::Map).has_value());
  editor.pull();
  EXPECT_EQ(editor.text(), "SELECT 3;");
}

TEST(CodeEditorTest, HeadlessPaintShowsTheVisibleLinesInItsFrame) {
  CodeEditor editor = CodeEditor::local().with_font_size(10);
  editor.set_text("SELECT 1\nFROM t\n\nWHERE x\nLIMIT 1");
  editor.set_rect({0, 0, 300, 40});  // room for three lines of 12.5 from y = 6
  RecordingScene scene;
  FixedTextRenderer text;
  const Theme theme = Theme::light();
  DrawContext context{scene, text, theme, {0, 0, 800, 600}};
  editor.draw_embedded(context);
  // The third visible line is empty and records no text op; "WHERE x", the fourth line, falls
  // outside the rect.
  EXPECT_EQ(scene.texts(), (std::vector<std::string>{"SELECT 1", "FROM t"}));
  EXPECT_EQ(scene.find_text("FROM t")->top_left, (Point{11, 18.5}));
  EXPECT_EQ(scene.ops_of<RoundedFillOp>().at(0).color, theme.colors.code_surface);
  // Any layer pushed while painting the editor must be popped again by the end.
  EXPECT_EQ(scene.open_layers(), 0);
  const AccessNode node = *editor.accessibility();
  EXPECT_EQ(node.role, AccessRole::TextEditor);
  EXPECT_EQ(node.value, editor.text());
}

// A root holding editors that it draws while told to.
class EditorsRoot final : public Widget {
 public:
  // Each hosted editor's id becomes the object name of its QsciScintilla, which native_of searches
  // for.
  CodeEditor first = CodeEditor::local().with_id("first").with_language("sql");
  CodeEditor second = CodeEditor::local().with_id("second").with_language("sql");
  bool draw_first = true;

  // Passes the host's native parent on to both editors, so each can create its QsciScintilla.
  void attach_native(NativeParent* parent) override {
    first.attach_native(parent);
    second.attach_native(parent);
  }
  // Rects are set on every frame before drawing. Skipping draw_embedded for the first editor is
  // what hides its native widget in the first hosted test.
  void draw(DrawContext& context) override {
    first.set_rect({10, 10, 390, 190});
    second.set_rect({10, 210, 390, 390});
    if (draw_first) {
      first.draw_embedded(context);
    }
    second.draw_embedded(context);
  }
};

// Finds an editor's QsciScintilla by the object name taken from its id; null when there is none.
QsciScintilla* native_of(HostWidget& host, const char* id) {
  for (QsciScintilla* editor : host.findChildren<QsciScintilla*>()) {
    if (editor->objectName() == QLatin1String(id)) {
      return editor;
    }
  }
  return nullptr;
}

// The Scintilla caret position, in bytes.
long caret(QsciScintilla& editor) {
  return editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

// The other end of the Scintilla selection, in bytes.
long anchor(QsciScintilla& editor) {
  return editor.SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
}

class CodeEditorHostTest : public ::testing::Test {
 protected:
  // The host is shown and settled first so the native editors exist. Then the two editors are
  // bound to different documents; they share the text's id because theirs received mine's changes.
  void SetUp() override {
    testing::test_application();
    auto root = std::make_unique<EditorsRoot>();
    editors = root.get();
    host = std::make_unique<HostWidget>(std::move(root), Theme::light(),
                                        HostOptions{.follow_desktop_theme = false});
    host->resize(400, 400);
    host->show();
    host->activateWindow();
    ASSERT_TRUE(testing::settle(*host));
    mine_text = make_text(mine);
    ASSERT_TRUE(mine.splice_text(mine_text, 0, 0, "SELECT name FROM tracks;").has_value());
    merge_into(theirs, mine);
    editors->first.bind_text(mine, mine_text);
    editors->second.bind_text(theirs, mine_text);
    first = native_of(*host, "first");
    second = native_of(*host, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
  }

  // Repaints, then settles and processes events, so that showing or hiding a native editor takes
  // effect before the next checks.
  void frame() {
    host->update();
    ASSERT_TRUE(testing::settle(*host));
    QCoreApplication::processEvents();
  }

  crdt::Document mine;
  crdt::Document theirs;
  crdt::ObjectId mine_text;
  EditorsRoot* editors = nullptr;
  QsciScintilla* first = nullptr;
  QsciScintilla* second = nullptr;
  std::unique_ptr<HostWidget> host;
};

TEST_F(CodeEditorHostTest, NativeEditorShowsWhileDrawnWithLineNumbersAndTheThemeColours) {
  EXPECT_EQ(first->text().toStdString(), "SELECT name FROM tracks;");
  EXPECT_TRUE(first->isVisible());
  // The rect {10, 10, 390, 190} inset by 3 on each side gives 390 − 10 − 6 = 374 by 174.
  EXPECT_EQ(first->geometry(), QRect(13, 13, 374, 174)) << "inside the frame";
  EXPECT_EQ(first->marginType(0), QsciScintilla::NumberMargin);
  EXPECT_GT(first->marginWidth(0), 0);
  ASSERT_NE(first->lexer(), nullptr);
  EXPECT_STREQ(first->lexer()->language(), "SQL");
  ASSERT_TRUE(editors->first.line_height().has_value());
  EXPECT_GT(*editors->first.line_height(), 10.0);

  auto qcolor = [](Color color) { return QColor(color.r, color.g, color.b); };
  // Each draw_embedded applies the current theme's colours to the lexer, so both themes are
  // checked one after the other.
  for (const Theme& theme : {Theme::dark(), Theme::light()}) {
    RecordingScene scene;
    FixedTextRenderer text;
    DrawContext context{scene, text, theme, {0, 0, 400, 400}};
    editors->first.draw_embedded(context);
    const ThemeColors& colors = theme.colors;
    EXPECT_EQ(first->lexer()->paper(QsciLexerSQL::Keyword), qcolor(colors.code_surface));
    EXPECT_EQ(first->lexer()->paper(QsciLexerSQL::Default), qcolor(colors.code_surface));
    EXPECT_EQ(first->lexer()->color(QsciLexerSQL::Keyword), qcolor(colors.accent));
    EXPECT_EQ(first->lexer()->color(QsciLexerSQL::Default), qcolor(colors.text));
    EXPECT_EQ(first->lexer()->color(QsciLexerSQL::CommentLine), qcolor(colors.text_muted));
    EXPECT_EQ(scene.ops_of<RoundedFillOp>().at(0).color, colors.code_surface);
    EXPECT_TRUE(scene.texts().empty()) << "the native editor shows the text";
  }
  editors->draw_first = false;
  frame();
  EXPECT_FALSE(first->isVisible()) << "not drawn, not shown";
  EXPECT_TRUE(second->isVisible());
}

TEST_F(CodeEditorHostTest, TypingGivesOneSmallSplicePerKey) {
  first->setFocus();
  first->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  const std::size_t changes_before = mine.history_size();
  constexpr int kKeys = 10'000;
  const char* const pattern = "select 1 from t;\n";
  for (int index = 0; index < kKeys; ++index) {
    // The pattern is 17 characters long, so every 17th key is Return.
    const char character = pattern[index % 17];
    if (character == '\n') {
      QTest::keyClick(first, Qt::Key_Return);
    } else {
      QTest::keyClick(first, character);
    }
    mine.commit();
  }
  const std::string shown = first->text().toStdString();
  EXPECT_EQ(editors->first.text(), shown);
  EXPECT_EQ(mine.text(mine_text).value(), shown);
  // Each key adds exactly one byte. Return follows ';' and the new line starts at column 0, so
  // auto-indent inserts nothing.
  EXPECT_EQ(shown.size(), std::string("SELECT name FROM tracks;").size() + kKeys)
      << "auto-indent adds nothing at column 0";
  const std::vector<crdt::ChangeBytes> changes = mine.history_from(changes_before);
  EXPECT_EQ(changes.size(), static_cast<std::size_t>(kKeys));
  std::size_t largest = 0;
  for (const crdt::ChangeBytes& change : changes) {
    largest = std::max(largest, change.size());
  }
  EXPECT_LT(largest, 200U) << "a whole-text rewrite would carry thousands of bytes";
  EXPECT_TRUE(editors->first.take_dirty());
}

TEST_F(CodeEditorHostTest, CaretAndSelectionSurviveARemoteEditBeforeThem) {
  // Select "name" (bytes 7..11) with the caret at its end.
  first->SendScintilla(QsciScintillaBase::SCI_SETSEL, 7UL, 11L);
  // Positions are bytes: "SELECT " covers 0..6, so "name" runs from 7 to 11.
  ASSERT_EQ(caret(*first), 11);
  ASSERT_TRUE(theirs.splice_text(mine_text, 0, 0, "-- top\n").has_value());
  // Offset 31 is the end: the 7 bytes of "-- top\n" plus the 24 of the original text.
  ASSERT_TRUE(theirs.splice_text(mine_text, 31, 0, " -- end").has_value());
  merge_into(mine, theirs);
  editors->first.pull();
  EXPECT_EQ(first->text().toStdString(), "-- top\nSELECT name FROM tracks; -- end");
  EXPECT_EQ(editors->first.text(), first->text().toStdString());
  // Both ends shift by the 7 bytes inserted before them: 7 + 7 = 14 and 11 + 7 = 18. The edit at
  // the end moves neither.
  EXPECT_EQ(anchor(*first), 14);
  EXPECT_EQ(caret(*first), 18);
  EXPECT_FALSE(editors->first.take_dirty()) << "a pull is not a local edit";
  // Mine only received theirs' changes and added none, so both histories hold the same number of
  // changes.
  EXPECT_EQ(mine.history_size(), theirs.history_size()) << "a pull writes nothing back";
}

TEST_F(CodeEditorHostTest, TwoEditorsWithLocalTextMergeAndAgree) {
  first->setFocus();
  first->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
  QTest::keyClicks(first, "-- mine");
  QTest::keyClick(first, Qt::Key_Return);
  second->setFocus();
  second->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  QTest::keyClicks(second, " -- theirs");
  ASSERT_EQ(editors->first.text(), "-- mine\nSELECT name FROM tracks;");
  ASSERT_EQ(editors->second.text(), "SELECT name FROM tracks; -- theirs");

  merge_into(mine, theirs);
  merge_into(theirs, mine);
  editors->first.pull();
  editors->second.pull();
  const std::string merged = "-- mine\nSELECT name FROM tracks; -- theirs";
  EXPECT_EQ(editors->first.text(), merged);
  EXPECT_EQ(editors->second.text(), merged);
  EXPECT_EQ(first->text().toStdString(), merged);
  EXPECT_EQ(second->text().toStdString(), merged);
  // The caret moved by the 8 bytes of "-- mine\n" merged in before it, so it stays at the end.
  EXPECT_EQ(caret(*second), static_cast<long>(merged.size())) << "still at the end";
}

TEST_F(CodeEditorHostTest, UndoAndRedoKeysTakeBackLocalEditsOnly) {
  first->setFocus();
  first->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  QTest::keyClicks(first, " -- mine");
  ASSERT_TRUE(theirs.splice_text(mine_text, 0, 0, "-- r\n").has_value());
  merge_into(mine, theirs);
  editors->first.pull();
  // One Control+Z removes all of " -- mine" but leaves the pulled "-- r\n" untouched.
  QTest::keyClick(first, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->text().toStdString(), "-- r\nSELECT name FROM tracks;");
  EXPECT_EQ(mine.text(mine_text).value(), "-- r\nSELECT name FROM tracks;");
  QTest::keyClick(first, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(mine.text(mine_text).value(), "-- r\nSELECT name FROM tracks; -- mine");
  // The second Control+Z finds no local edit left, so the remote line survives.
  QTest::keyClick(first, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(first, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editors->first.text(), "-- r\nSELECT name FROM tracks;")
      << "the remote line is not undone";
  QTest::keyClick(first, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(editors->first.text(), "-- r\nSELECT name FROM tracks; -- mine");
}

TEST_F(CodeEditorHostTest, FocusFollowsQtAndTheModel) {
  // set_focused moves Qt focus to the native editor. Qt focus given to the other native editor is
  // mirrored back into both models.
  editors->second.set_focused(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(second->hasFocus());
  first->setFocus(Qt::MouseFocusReason);
  QCoreApplication::processEvents();
  EXPECT_TRUE(editors->first.focused());
  EXPECT_FALSE(editors->second.focused());
  EXPECT_EQ(editors->first.handle_event(typed('x')), EventResult::Ignored)
      << "keys are Qt's while a native editor exists";
}

}  // namespace
}  // namespace wexo_ui

namespace wexo_ui {
namespace {

// A provider over a fixed list of names: the word before the caret is matched as a prefix.
CompletionProposal names_provider(std::string_view text, std::size_t caret) {
  // Scans back from the caret over letters, digits and '_' to find the start of the word. That
  // start goes into the proposal as the point from which acceptance replaces text.
  std::size_t from = caret;
  while (from > 0 && (std::isalnum(static_cast<unsigned char>(text[from - 1])) != 0 ||
                      text[from - 1] == '_')) {
    --from;
  }
  const std::string_view typed = text.substr(from, caret - from);
  CompletionProposal proposal{from, {}};
  for (const char* name : {"customer_id", "customers", "country"}) {
    if (std::string_view(name).starts_with(typed)) {
      // The insert text is the name plus "!", so the tests can tell an inserted entry apart from a
      // typed one.
      proposal.entries.push_back({name, "column", std::string(name) + "!"});
    }
  }
  return proposal;
}

KeyPress typed_key(char character) {
  return KeyPress{Key::character_key(static_cast<char32_t>(character)), std::string(1, character),
                  {}, false};
}

KeyPress named_key(NamedKey name) { return KeyPress{Key::named(name), "", {}, false}; }

void type_into(CodeEditor& editor, std::string_view text) {
  for (const char character : text) {
    editor.handle_event(typed_key(character));
  }
}

TEST(CodeEditorCompletionTest, HeadlessListOpensFollowsAcceptsAndCloses) {
  CodeEditor editor = CodeEditor::local().with_id("sql-editor");
  editor.set_completion_provider(names_provider);
  editor.set_rect({0, 0, 400, 200});
  ASSERT_EQ(editor.handle_event(PointerPress{{10, 10}, PointerButton::Primary, {}}),
            EventResult::Consumed);

  // After "x c" the typed word is just "c", and one character does not open the list. "cu" matches
  // customer_id and customers, but not country.
  type_into(editor, "x c");
  EXPECT_FALSE(editor.completion_open()) << "one typed character is not enough";
  type_into(editor, "u");
  ASSERT_TRUE(editor.completion_open());
  ASSERT_EQ(editor.completion_entries().size(), 2u);
  type_into(editor, "stomer_");
  ASSERT_EQ(editor.completion_entries().size(), 1u) << "the list follows the typed word";
  const std::optional<AccessNode> node = editor.accessibility();
  ASSERT_EQ(node->children.size(), 1u);
  EXPECT_EQ(node->children[0].id, "sql-editor-completions");
  EXPECT_EQ(node->children[0].role, AccessRole::List);
  EXPECT_EQ(node->children[0].children.at(0).label, "customer_id");
  EXPECT_EQ(node->children[0].children.at(0).description, "column");

  // Enter replaces "customer_" from its start with "customer_id!" and leaves the caret at the end
  // of the text.
  EXPECT_EQ(editor.handle_event(named_key(NamedKey::Enter)), EventResult::Consumed);
  EXPECT_FALSE(editor.completion_open());
  EXPECT_EQ(editor.text(), "x customer_id!") << "the typed word is replaced by the insert text";
  EXPECT_EQ(editor.caret(), editor.text().size());

  type_into(editor, " co");
  ASSERT_TRUE(editor.completion_open());
  EXPECT_EQ(editor.handle_event(named_key(NamedKey::Escape)), EventResult::Consumed);
  EXPECT_FALSE(editor.completion_open());
  editor.handle_event(named_key(NamedKey::Enter));
  EXPECT_EQ(editor.text(), "x customer_id! co\n") << "a closed list leaves Enter to the text";

  type_into(editor, "zz");
  EXPECT_FALSE(editor.completion_open()) << "nothing to offer, nothing opens";
  editor.set_text("cu");
  EXPECT_TRUE(editor.open_completion()) << "the explicit request, as Control+Space";
  // Index 1 picks the second entry offered for "cu", which is customers.
  EXPECT_TRUE(editor.accept_completion(1));
  EXPECT_EQ(editor.text(), "customers!");
}

TEST(CodeEditorCompletionTest, RowsAlignTheDetailsAndStayOneLineEach) {
  // Widths are counted in code points, so "café" (5 bytes) pads like a four-letter label: "id"
  // gets 4 spaces and "café" gets 2. A newline inside a label becomes a space. A row with no
  // detail is not padded and ends in a single space.
  const std::vector<std::string> rows = completion_rows(
      {{"id", "column \xC2\xB7 INTEGER", "id"}, {"caf\xC3\xA9", "table", "x"}, {"a\nb", "", "a"}});
  EXPECT_EQ(rows, (std::vector<std::string>{"id    column \xC2\xB7 INTEGER ",
                                            "caf\xC3\xA9  table ", "a b "}));
}

TEST(CodeEditorCompletionTest, FlashAndSelectionAreByteOffsetsIntoTheText) {
  CodeEditor editor = CodeEditor::local();
  editor.set_text("SELECT 1;\nSELECT 2;");
  EXPECT_EQ(editor.caret(), editor.text().size());
  // Offsets are bytes. The anchor stays at 10, while 99 is clamped to the 19-byte length of the
  // text.
  editor.set_selection(10, 99);
  EXPECT_EQ(editor.anchor(), 10u);
  EXPECT_EQ(editor.caret(), editor.text().size()) << "clamped to the text";
  editor.flash_range(10, 18);
  EXPECT_EQ(editor.flashed_range(), (std::pair<std::size_t, std::size_t>{10, 18}));
}

}  // namespace
}  // namespace wexo_ui
