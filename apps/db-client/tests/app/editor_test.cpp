// The SQL editor's completion and running the statement at the caret, on a real workspace
// with its native editor, driven by key events that pass through the workspace's own input
// routing first, as they do in the program.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <string>
#include <vector>

#include "app_harness.h"
#include "doc/editor_text.h"

namespace db_client {
namespace {

using testing::Harness;

// Looks the native editor up as the host's QsciScintilla child. EXPECT_NE is used here because a
// function that returns a reference cannot use ASSERT_*. A missing editor is recorded as a
// failure.
QsciScintilla& native_editor(Harness& workspace) {
  auto* editor = workspace.host().findChild<QsciScintilla*>();
  EXPECT_NE(editor, nullptr);
  return *editor;
}

// Replaces the editor text, focuses the editor and puts the caret at the "|" of `text`
// (the marker is removed), or at the end when there is none.
void edit(Harness& workspace, std::string text) {
  // Example: "SELECT al.| FROM albums al" finds the bar at 10. The text loses it, and the caret is
  // later set at offset 10, right after the dot.
  const std::size_t marker = text.find('|');
  if (marker != std::string::npos) {
    text.erase(marker, 1);
  }
  DbClientApp& app = workspace.app();
  // The text is replaced through the semantic action before the editor is focused. The selection
  // is set only after the pump, on the text as replaced.
  ASSERT_TRUE(app.perform_semantic_action("db.editor.sql", text));
  ASSERT_TRUE(app.perform_semantic_action("db.editor.sql", wexo_ui::FocusRequest{}));
  workspace.pump();
  // Offsets are byte positions into the text without the marker, so both selection ends sit on the
  // same point and nothing is selected.
  const std::size_t caret = marker == std::string::npos ? text.size() : marker;
  app.editor().set_selection(caret, caret);
}

// Labels in the order the list shows them, so callers can check the highlighted first entry or the
// whole sequence.
std::vector<std::string> labels(const wexo_ui::CodeEditor& editor) {
  std::vector<std::string> names;
  for (const wexo_ui::CompletionEntry& entry : editor.completion_entries()) {
    names.push_back(entry.label);
  }
  return names;
}

void key(QsciScintilla& editor, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&editor, code, modifiers);
}

TEST(EditorCompletionTest, TypingOpensTheListAndEnterAcceptsIt) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  edit(*workspace, "");

  // The word being typed is "i", a single character, so the list stays closed.
  QTest::keyClicks(&native, "SELECT * FROM i");
  EXPECT_FALSE(app.editor().completion_open()) << "one typed character does not open it";
  // The word is now "inv". The test below shows two typed characters ("to") are already enough to
  // open the list.
  QTest::keyClicks(&native, "nv");
  ASSERT_TRUE(app.editor().completion_open());
  ASSERT_FALSE(labels(app.editor()).empty());
  EXPECT_EQ(labels(app.editor()).front(), "invoices");
  EXPECT_EQ(app.editor().completion_entries().front().detail, "table");

  // Return accepts the highlighted entry, replacing the typed "inv" with the whole name and
  // closing the list.
  key(native, Qt::Key_Return);
  EXPECT_FALSE(app.editor().completion_open());
  EXPECT_EQ(app.editor().text(), "SELECT * FROM invoices");
  // The editor's own text changes at once; the shared document holds the accepted name only after
  // the pump.
  workspace->pump();
  EXPECT_EQ(read_editor_text(workspace->document()), "SELECT * FROM invoices")
      << "the accepted name reaches the shared document";

  // Control+Return runs the whole editor text, here a single statement, so a result arrives after
  // the pump.
  key(native, Qt::Key_Return, Qt::ControlModifier);
  workspace->pump();
  ASSERT_TRUE(app.session().query_result.has_value());
  EXPECT_EQ(app.session().query_result->columns.at(0), "invoice_id");
}

// Scintilla places its list on the screen under the typed word; a window dragged off every
// screen (or a word scrolled out of one) has none, and typing must go on without a list.
TEST(EditorCompletionTest, AWordOffEveryScreenOpensNoListAndTypingGoesOn) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  // Moved before the text is set, so the word is typed while the window is on no screen at all.
  workspace->host().move(-100'000, -100'000);
  edit(*workspace, "SELECT * FROM ");

  QTest::keyClicks(&native, "inv");
  EXPECT_FALSE(app.editor().completion_open());
  EXPECT_EQ(app.editor().text(), "SELECT * FROM inv");
}

TEST(EditorCompletionTest, EscapeClosesTheListAndEnterBreaksTheLineWhenClosed) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  edit(*workspace, "SELECT * FROM invoices WHERE ");

  // Two characters of the word open the list; its entries carry a detail with the column's
  // declared type.
  QTest::keyClicks(&native, "to");
  ASSERT_TRUE(app.editor().completion_open());
  EXPECT_EQ(labels(app.editor()).front(), "total");
  EXPECT_EQ(app.editor().completion_entries().front().detail, "column \xC2\xB7 NUMERIC(10,2)");
  // The list is in the accessibility tree as a list of its entries.
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  // The node's value is the highlighted entry's label, the same as its first child here.
  const wexo_ui::AccessNode* list = tree->find("db.editor.completions");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role, wexo_ui::AccessRole::List);
  ASSERT_FALSE(list->children.empty());
  EXPECT_EQ(list->children.front().label, "total");
  EXPECT_EQ(list->value, "total");

  // Escape only closes the list: the typed "to" stays, and the list's node leaves the
  // accessibility tree.
  key(native, Qt::Key_Escape);
  EXPECT_FALSE(app.editor().completion_open());
  EXPECT_EQ(app.editor().text(), "SELECT * FROM invoices WHERE to");
  EXPECT_EQ(app.accessibility()->find("db.editor.completions"), nullptr);

  // The list is closed, so Return goes to the editor as a plain newline.
  key(native, Qt::Key_Return);
  EXPECT_EQ(app.editor().text(), "SELECT * FROM invoices WHERE to\n")
      << "with the list closed Enter is a line break";
}

// Qt's own accessibility of QScintilla's list, beside the workspace's node: the popup is a
// list view whose rows are the entries as shown.
TEST(EditorCompletionTest, QtExposesTheNativeListWithItsRows) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  edit(*workspace, "SELECT * FROM invoices i WHERE i.");
  // Control+Space opens the list without typing, here for the columns of the table behind alias
  // "i".
  key(native, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(app.editor().completion_open());

  // Every visible QListWidget in the application is scanned and the last one found is kept; only
  // the completion popup is expected to be visible.
  QListWidget* shown = nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* list = qobject_cast<QListWidget*>(widget); list != nullptr && list->isVisible()) {
      shown = list;
    }
  }
  ASSERT_NE(shown, nullptr);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(shown);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->role(), QAccessible::List);
  // The popup has exactly one row per workspace entry. The row text only has to start with the
  // label, so it may show more than the label.
  ASSERT_EQ(shown->count(), static_cast<int>(app.editor().completion_entries().size()));
  EXPECT_TRUE(shown->item(0)->text().startsWith("invoice_id")) << shown->item(0)->text().toStdString();
}

TEST(EditorCompletionTest, ControlSpaceAfterAnAliasOffersThatTablesColumns) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  // The alias is resolved from the FROM clause that follows the caret.
  edit(*workspace, "SELECT al.| FROM albums al");

  key(native, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(app.editor().completion_open());
  // Columns come in this order, not sorted, so the test also fixes their order.
  EXPECT_EQ(labels(app.editor()),
            (std::vector<std::string>{"album_id", "title", "artist_id", "release_date", "rating"}));
  // Down moves the highlight from "album_id" to "title", and Tab accepts it after the dot.
  key(native, Qt::Key_Down);
  key(native, Qt::Key_Tab);
  EXPECT_EQ(app.editor().text(), "SELECT al.title FROM albums al");

  // Typing the dot itself opens the list too.
  edit(*workspace, "SELECT * FROM tracks t WHERE t|");
  QTest::keyClicks(&native, ".");
  ASSERT_TRUE(app.editor().completion_open());
  EXPECT_EQ(labels(app.editor()).front(), "track_id");
}

TEST(EditorCompletionTest, NamesThatNeedQuotingAreInsertedQuoted) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  edit(*workspace, "CREATE TABLE \"Order Items\" (qty INTEGER)");
  key(native, Qt::Key_Return, Qt::ControlModifier);
  // The first Control+Return only asks, because CREATE needs confirmation; the second, with the
  // question pending, runs it.
  key(native, Qt::Key_Return, Qt::ControlModifier);  // confirms the CREATE
  workspace->pump();
  ASSERT_NE(find_relation(app.session().catalog, "main", "Order Items"), nullptr);

  edit(*workspace, "SELECT * FROM ");
  // "Ord" matches the new table. Because its name holds a space, it is inserted inside double
  // quotes while the label shows it bare.
  QTest::keyClicks(&native, "Ord");
  ASSERT_TRUE(app.editor().completion_open());
  EXPECT_EQ(labels(app.editor()).front(), "Order Items");
  key(native, Qt::Key_Return);
  EXPECT_EQ(app.editor().text(), "SELECT * FROM \"Order Items\"");
}

// Enter on a list whose highlighted entry is already the typed word (case aside) breaks the
// line; on any other entry it accepts it; Tab always accepts.
TEST(EditorCompletionTest, EnterBreaksTheLineWhenTheWordIsAlreadyComplete) {
  // One case: the text before, the typed word, the label that must be highlighted, the key
  // pressed, and the prefix expected after "WHERE" is typed.
  struct Case {
    const char* before;
    const char* typed;
    const char* highlighted;
    Qt::Key key;
    const char* after;
  };
  const Case cases[] = {
      {"SELECT * FROM ", "tracks", "tracks", Qt::Key_Return, "SELECT * FROM tracks\nWHERE"},
      {"SELECT * FROM ", "TRACKS", "tracks", Qt::Key_Return, "SELECT * FROM TRACKS\nWHERE"},
      {"SELECT * FROM ", "trac", "track_catalog", Qt::Key_Return,
       "SELECT * FROM track_catalogWHERE"},
      {"SELECT * FROM ", "tracks", "tracks", Qt::Key_Tab, "SELECT * FROM tracksWHERE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.key == Qt::Key_Tab ? " Tab" : " Enter"));
    // Each case gets a fresh workspace, so no text or list state carries from one case to the
    // next.
    auto workspace = testing::sample_workspace();
    DbClientApp& app = workspace->app();
    QsciScintilla& native = native_editor(*workspace);
    edit(*workspace, c.before);
    QTest::keyClicks(&native, c.typed);
    ASSERT_TRUE(app.editor().completion_open());
    // completion_selected is an index into the entries, checked so that each case starts from the
    // highlight it names.
    ASSERT_EQ(labels(app.editor()).at(app.editor().completion_selected()), c.highlighted);
    key(native, c.key);
    EXPECT_FALSE(app.editor().completion_open());
    // Typing "WHERE" shows what the key did: a line break puts it on a new line, while an
    // acceptance leaves it glued to the name.
    QTest::keyClicks(&native, "WHERE");
    // Only the prefix as long as the expected text is compared.
    EXPECT_EQ(app.editor().text().substr(0, std::string(c.after).size()), c.after);
  }
}

TEST(EditorHeightTest, FollowsTheLinesTypedIntoTheEditor) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  edit(*workspace, "SELECT 1;");
  workspace->pump();
  // The height with one line is the baseline for the growth after four more lines are typed.
  const double one_line = app.layout().editor.height();
  for (int line = 0; line < 4; ++line) {
    key(native, Qt::Key_Return);
    QTest::keyClicks(&native, "SELECT 2;");
  }
  workspace->pump();
  // Four added lines must add more than three line heights, less half a pixel of slack. Example:
  // with a 100 high editor and 18 per line, it must exceed 153.5.
  EXPECT_GT(app.layout().editor.height(), one_line + 3 * *app.editor().line_height() - 0.5);
}

struct CaretCase {
  // The expected SQL has no terminating semicolon and none of the comments around the statement.
  std::string script;  // "|" marks the caret
  std::string expected_sql;
};

TEST(RunAtCaretTest, ControlShiftEnterRunsTheStatementAroundTheCaret) {
  // Semicolons inside string literals, quoted identifiers and comments do not end a statement. A
  // caret right after a semicolon, or on an empty line after the last statement, picks the
  // statement before it.
  const std::vector<CaretCase> cases = {
      {"SELECT 1 AS a;\nSELECT 2 AS b|;\nSELECT 3 AS c;", "SELECT 2 AS b"},
      {"SELECT ';' AS a;\n|SELECT 'x;y' AS b;\nSELECT 3 AS c;", "SELECT 'x;y' AS b"},
      {"SELECT 1 AS \"a;b\";|\nSELECT 2 AS c;", "SELECT 1 AS \"a;b\""},
      {"-- one; two\nSELECT 3 AS c /* ; */|;\nSELECT 4 AS d", "SELECT 3 AS c"},
      {"SELECT 1 AS a;\n\nSELECT 2 AS b;\n|", "SELECT 2 AS b"},
  };
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  for (const CaretCase& item : cases) {
    edit(*workspace, item.script);
    key(native, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    // The flashed range is a [begin, end) pair of offsets into the editor text. It is set by the
    // key press itself, before the pump runs the query.
    ASSERT_TRUE(app.editor().flashed_range().has_value()) << item.script;
    const auto [begin, end] = *app.editor().flashed_range();
    EXPECT_EQ(app.editor().text().substr(begin, end - begin), item.expected_sql) << item.script;
    workspace->pump();
    // None of these statements asks for confirmation. After the pump, each one is the newest
    // recent query, and the status is information rather than an error.
    EXPECT_FALSE(app.pending_confirmation().has_value()) << item.script;
    ASSERT_FALSE(app.session().recent_queries.empty()) << item.script;
    EXPECT_EQ(app.session().recent_queries.back().sql, item.expected_sql) << item.script;
    EXPECT_TRUE(std::holds_alternative<StatusInformation>(app.session().status)) << item.script;
  }
}

TEST(RunAtCaretTest, SelectionWinsAndControlEnterKeepsItsMeaning) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  const std::string script = "SELECT 1 AS a;\nSELECT 2 AS b, 3 AS c;\nSELECT 4 AS d;";
  edit(*workspace, script);
  // The selection covers only part of the second statement; the next lines show it is run as
  // selected.
  const std::size_t from = script.find("SELECT 2 AS b");
  app.editor().set_selection(from, from + std::string("SELECT 2 AS b").size());
  key(native, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  workspace->pump();
  ASSERT_FALSE(app.session().recent_queries.empty());
  EXPECT_EQ(app.session().recent_queries.back().sql, "SELECT 2 AS b")
      << "the selection runs as it is, even when it is not a whole statement";

  // Collapsing the selection to offset 0 leaves nothing selected, so Control+Enter takes the whole
  // three-statement text again.
  app.editor().set_selection(0, 0);
  const std::size_t runs = app.session().recent_queries.size();
  key(native, Qt::Key_Return, Qt::ControlModifier);
  workspace->pump();
  EXPECT_FALSE(app.pending_confirmation().has_value());
  EXPECT_EQ(app.session().recent_queries.size(), runs)
      << "Control+Enter still takes the whole text, and three statements do not run";
  EXPECT_EQ(status_text(app.session().status),
            "The editor holds 3 statements: Control+Shift+Enter runs the one at the caret");

  // The same command reached through its semantic action.
  app.editor().set_selection(script.size(), script.size());
  ASSERT_TRUE(app.perform_semantic_action("db.query.run_at_caret", {}));
  workspace->pump();
  EXPECT_EQ(app.session().recent_queries.back().sql, "SELECT 4 AS d");

  // And through the typed operation the command search invokes.
  app.editor().set_selection(0, 0);
  ASSERT_TRUE(app.perform_operation(db_operation::RunEditorAtCaret{workspace->active_id()}));
  workspace->pump();
  EXPECT_EQ(app.session().recent_queries.back().sql, "SELECT 1 AS a");
  // The second profile is not the active connection, so the operation fails with an error message
  // instead of a value.
  const std::string other = workspace->session().profiles[1].id.to_string();
  const auto refused = app.perform_operation(db_operation::RunEditorAtCaret{other});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the requested connection is no longer active");
  // RunEditor behaves like Control+Enter: it returns a value but runs nothing and sets the same
  // status as before.
  ASSERT_TRUE(app.perform_operation(db_operation::RunEditor{workspace->active_id()}));
  EXPECT_FALSE(app.pending_confirmation().has_value());
  EXPECT_EQ(status_text(app.session().status).substr(0, 33), "The editor holds 3 statements: Co");
}

TEST(RunAtCaretTest, ADestructiveStatementAtTheCaretAsksFirst) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  QsciScintilla& native = native_editor(*workspace);
  // The caret is inside the DELETE, so run at caret picks that statement out of the three.
  edit(*workspace, "SELECT count(*) AS n FROM invoices;\nDELETE FROM invoices|;\nSELECT 3;");
  const std::size_t runs_before = app.session().recent_queries.size();

  key(native, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  workspace->pump();
  // The pending confirmation holds the statement as it would run, without its semicolon.
  EXPECT_EQ(app.pending_confirmation(), "DELETE FROM invoices");
  EXPECT_EQ(app.session().recent_queries.size(), runs_before) << "nothing ran yet";

  // Pressing the same keys while the question is pending confirms it, and the DELETE runs once.
  key(native, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  workspace->pump();
  EXPECT_FALSE(app.pending_confirmation().has_value());
  ASSERT_EQ(app.session().recent_queries.size(), runs_before + 1);
  EXPECT_EQ(app.session().recent_queries.back().sql, "DELETE FROM invoices");

  // The caret at 0 runs the first statement, whose count shows the table is now empty.
  app.editor().set_selection(0, 0);
  key(native, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  workspace->pump();
  ASSERT_TRUE(app.session().query_result.has_value());
  EXPECT_EQ(app.session().query_result->rows.at(0).at(0), CellValue{std::int64_t{0}})
      << "the confirmed DELETE emptied the table";
}

}  // namespace
}  // namespace db_client
