// Saving queries and the Snippets menu on a real workspace: Control+S and the command search
// lead to the name step, a saved query joins the menu after the samples, choosing an entry
// is one undoable edit, Remove by key and by its ✕, collaborators' queries arriving live,
// and a menu longer than the window scrolls.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "actions/db_action.h"
#include "app_harness.h"
#include "doc/editor_text.h"
#include "doc/records.h"
#include "engine_sqlite/sample_snippets.h"

namespace db_client {
namespace {

using testing::Harness;
using wexo_ui::PaletteStep;

// Every palette check in this file reads the host's own palette by reference, so a value taken
// once (as `shown` below) follows later steps.
const wexo_ui::CommandPalette& palette(Harness& workspace) { return workspace.host().palette(); }

// Sends one key press to the host widget, then pumps the workspace so that press has been handled
// before the next check reads any state.
void key(Harness& workspace, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&workspace.host(), code, modifiers);
  workspace.pump();
}

// QTest::keyClicks sends each character of `text` in turn, with a single pump after the last one.
void type(Harness& workspace, const char* text) {
  QTest::keyClicks(&workspace.host(), text);
  workspace.pump();
}

// Centre of a rect, cut to whole pixels by static_cast<int>; for example, x0 = 10 and x1 = 21 give
// (10 + 21) / 2 = 15.5, which becomes x = 15.
QPoint at(const wexo_ui::Rect& rect) {
  return {static_cast<int>((rect.x0 + rect.x1) / 2), static_cast<int>((rect.y0 + rect.y1) / 2)};
}

// A left click at the rect's centre, followed by a pump so the click's effect is visible to the
// assertions.
void click(Harness& workspace, const wexo_ui::Rect& rect) {
  QTest::mouseClick(&workspace.host(), Qt::LeftButton, Qt::NoModifier, at(rect));
  workspace.pump();
}

// Names come from the shared document, not from the menu, so this shows what was stored, in the
// order read_saved_queries returns them.
std::vector<std::string> saved_names(Harness& workspace) {
  std::vector<std::string> names;
  for (const SavedQuery& saved : read_saved_queries(workspace.document())) {
    names.push_back(saved.name);
  }
  return names;
}

// Sample snippets fill the first kSampleSnippets.size() rows, so the loop starts just after them:
// with N samples, rows N to row_count() - 1 are the saved queries.
std::vector<std::string> menu_names(DbClientApp& app) {
  std::vector<std::string> names;
  for (std::size_t row = kSampleSnippets.size(); row < app.snippets_menu().row_count(); ++row) {
    names.push_back(std::string(app.snippets_menu().name(row)));
  }
  return names;
}

// Writes a save action straight into the document under a fresh random id, without going through
// the palette; the tests use this to set up saved queries quickly.
void save_directly(Harness& workspace, const std::string& name, const std::string& sql) {
  ASSERT_TRUE(apply_db_action(workspace.document(),
                              save_query_action(ProfileId::random(), name, sql)));
}

TEST(SavedQueryTest, ControlSGoesStraightToTheNameAndTheQueryJoinsTheMenu) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The text is captured before Control+S so the test can show later that typing the name left the
  // editor unchanged; it must not be empty, because an empty editor gets no name step.
  const std::string sql = read_editor_text(workspace->document());
  ASSERT_FALSE(sql.empty());

  // Control+S skips the command list and opens the palette at its text-entry step, with the save
  // action already chosen.
  key(*workspace, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(palette(*workspace).step(), PaletteStep::AskingText);
  EXPECT_EQ(palette(*workspace).choice()->action.label, "Save current query");
  EXPECT_EQ(palette(*workspace).field_text(), "Saved query") << "the default, ready to keep";
  // One Backspace for each of the 11 characters in the default "Saved query" empties the field
  // before the new name is typed.
  for (std::size_t letter = 0; letter < std::string("Saved query").size(); ++letter) {
    key(*workspace, Qt::Key_Backspace);
  }
  type(*workspace, "Best albums");
  EXPECT_EQ(read_editor_text(workspace->document()), sql) << "the name never reaches the editor";
  key(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);

  const std::vector<SavedQuery> saved = read_saved_queries(workspace->document());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "Best albums");
  EXPECT_EQ(saved[0].sql, sql);

  // The snippets button's rect comes from the app layout, so the click hits it whatever the window
  // size.
  click(*workspace, app.layout().snippets);
  ASSERT_TRUE(app.snippets_menu_open());
  EXPECT_EQ(app.snippets_menu().row_count(), kSampleSnippets.size() + 1);
  EXPECT_EQ(menu_names(app), std::vector<std::string>{"Best albums"});
  // Accessibility ids number menu rows from 0 with the samples included, so the first saved query
  // is "db.snippet:N" when there are N samples; its one child is the Remove control, keyed by the
  // saved query's id rather than by row.
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  const wexo_ui::AccessNode* item =
      tree->find("db.snippet:" + std::to_string(kSampleSnippets.size()));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->label, "Best albums");
  ASSERT_EQ(item->children.size(), 1u);
  EXPECT_EQ(item->children[0].id, "db.saved-query.remove:" + saved[0].id.to_string());
  EXPECT_EQ(item->children[0].label, "Remove");
}

TEST(SavedQueryTest, TheCommandSearchFindsSavingAndKeepsTheDefaultName) {
  auto workspace = testing::sample_workspace();
  // Control+K opens the command search; typing "save" filters it, and the selected row must be the
  // save command.
  key(*workspace, Qt::Key_K, Qt::ControlModifier);
  type(*workspace, "save");
  const wexo_ui::CommandPalette& shown = palette(*workspace);
  ASSERT_TRUE(shown.selected().has_value());
  EXPECT_EQ(shown.rows().at(*shown.selected()).result.entry.title, "Save current query");
  key(*workspace, Qt::Key_Return);
  ASSERT_EQ(shown.step(), PaletteStep::AskingText);
  // The second Return accepts the name field without editing it, so the stored name is the
  // default.
  key(*workspace, Qt::Key_Return);
  EXPECT_EQ(shown.step(), PaletteStep::Closed);
  EXPECT_EQ(saved_names(*workspace), std::vector<std::string>{"Saved query"});
}

TEST(SavedQueryTest, NothingToSaveFromAnEmptyEditorOrAnotherTab) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // On the Data tab Control+S is not bound, so the palette stays closed.
  ASSERT_TRUE(app.perform_semantic_action("db.tab:data", {}));
  workspace->pump();
  key(*workspace, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed) << "Control+S belongs to the Query tab";

  ASSERT_TRUE(app.perform_semantic_action("db.tab:query", {}));
  // An empty string given to the editor's semantic action clears the SQL, which is the
  // empty-editor case checked next.
  ASSERT_TRUE(app.perform_semantic_action("db.editor.sql", std::string()));
  workspace->pump();
  key(*workspace, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  EXPECT_EQ(app.status_line_text(), "Nothing to save: the editor is empty");
  key(*workspace, Qt::Key_K, Qt::ControlModifier);
  type(*workspace, "save current");
  // Every row of the filtered search is checked, so the save command must be missing entirely, not
  // just left unselected.
  for (const wexo_ui::PaletteRow& row : palette(*workspace).rows()) {
    EXPECT_NE(row.result.entry.title, "Save current query") << "not offered without text";
  }
}

// A sample snippet and a saved query, chosen by click, key or accessibility action: the
// editor shows its SQL, and one Control+Z brings back what was typed before.
TEST(SavedQueryTest, ChoosingAnEntryIsOneUndoableEdit) {
  // `row` is the menu row to choose, counted with samples first; `by_keys` picks keyboard
  // navigation over a click.
  struct Case {
    const char* name;
    std::size_t row;
    bool by_keys;
  };
  // "Answer" is the only saved query, so it sits on the first row after the samples.
  const std::size_t saved_row = kSampleSnippets.size();
  for (const Case& c : {Case{"sample by click", 1, false}, Case{"saved by click", saved_row, false},
                        Case{"saved by keys", saved_row, true}}) {
    SCOPED_TRACE(c.name);
    auto workspace = testing::sample_workspace();
    DbClientApp& app = workspace->app();
    save_directly(*workspace, "Answer", "SELECT 42 AS answer");
    auto* native = workspace->host().findChild<QsciScintilla*>();
    ASSERT_NE(native, nullptr);
    // The editor is emptied, then focused, then typed into through the native QsciScintilla
    // widget, so "SELECT 7" exists as typing that Control+Z can undo.
    ASSERT_TRUE(app.perform_semantic_action("db.editor.sql", std::string()));
    ASSERT_TRUE(app.perform_semantic_action("db.editor.sql", wexo_ui::FocusRequest{}));
    workspace->pump();
    QTest::keyClicks(native, "SELECT 7");
    workspace->pump();
    ASSERT_EQ(read_editor_text(workspace->document()), "SELECT 7");

    click(*workspace, app.layout().snippets);
    ASSERT_TRUE(app.snippets_menu_open());
    if (c.by_keys) {
      // The loop makes c.row + 1 presses of Down and must end on c.row, so the first Down
      // highlights row 0.
      for (std::size_t row = 0; row <= c.row; ++row) {
        key(*workspace, Qt::Key_Down);
      }
      ASSERT_EQ(app.snippets_menu().highlighted(), c.row);
      key(*workspace, Qt::Key_Return);
    } else {
      click(*workspace, app.snippets_menu().row_rect(c.row));
    }
    EXPECT_FALSE(app.snippets_menu_open());
    const std::string chosen = c.row == saved_row ? std::string("SELECT 42 AS answer")
                                                  : std::string(kSampleSnippets[c.row].sql);
    EXPECT_EQ(app.editor().text(), chosen);
    EXPECT_EQ(read_editor_text(workspace->document()), chosen) << "shared like typing";

    // Control+Z goes to the native editor; one press must restore "SELECT 7", which shows that
    // choosing an entry replaced the text in a single undo step.
    QTest::keyClick(native, Qt::Key_Z, Qt::ControlModifier);
    workspace->pump();
    EXPECT_EQ(app.editor().text(), "SELECT 7") << "one step back";
    EXPECT_EQ(read_editor_text(workspace->document()), "SELECT 7");
  }
}

TEST(SavedQueryTest, RemoveByDeleteKeyByCrossAndByAccessibility) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // Three queries saved in this order give menu rows First, Second and Third after the samples.
  save_directly(*workspace, "First", "SELECT 1");
  save_directly(*workspace, "Second", "SELECT 2");
  save_directly(*workspace, "Third", "SELECT 3");
  workspace->pump();
  click(*workspace, app.layout().snippets);
  ASSERT_EQ(menu_names(app), (std::vector<std::string>{"First", "Second", "Third"}));

  // End highlights the last row, "Third", and Delete removes it.
  key(*workspace, Qt::Key_End);
  key(*workspace, Qt::Key_Delete);
  EXPECT_EQ(saved_names(*workspace), (std::vector<std::string>{"First", "Second"}));
  EXPECT_TRUE(app.snippets_menu_open()) << "the menu stays for the next removal";
  EXPECT_EQ(menu_names(app), (std::vector<std::string>{"First", "Second"}));

  // Home highlights row 0, which is a sample snippet, so Delete there must leave both saved
  // queries in place.
  key(*workspace, Qt::Key_Home);
  key(*workspace, Qt::Key_Delete);
  EXPECT_EQ(saved_names(*workspace).size(), 2u) << "a sample snippet cannot be removed";

  // remove_rect of the first saved row targets "First"'s ✕ and not the row body, so the query is
  // removed without being loaded into the editor.
  click(*workspace, app.snippets_menu().remove_rect(kSampleSnippets.size()));
  EXPECT_EQ(saved_names(*workspace), std::vector<std::string>{"Second"});
  EXPECT_EQ(app.editor().text().find("SELECT 1"), std::string::npos)
      << "the ✕ does not choose the row";

  // Only "Second" remains, and it is removed through its accessibility action id; an id that does
  // not parse makes the action return false.
  const std::string id = read_saved_queries(workspace->document()).front().id.to_string();
  EXPECT_TRUE(app.perform_semantic_action("db.saved-query.remove:" + id, {}));
  EXPECT_TRUE(saved_names(*workspace).empty());
  EXPECT_FALSE(app.perform_semantic_action("db.saved-query.remove:not-an-id", {}));
}

TEST(SavedQueryTest, CollaboratorsQueriesArriveWhileTheMenuIsOpen) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  click(*workspace, app.layout().snippets);
  ASSERT_TRUE(menu_names(app).empty());

  // What a collaborator's client writes reaches this document as merged changes.
  save_directly(*workspace, "From Ana", "SELECT 'ana'");
  // After one pump, a change merged into the document shows up in the menu that is already open,
  // with no need to reopen it.
  workspace->pump();
  EXPECT_EQ(menu_names(app), std::vector<std::string>{"From Ana"});
  const SavedQuery theirs = read_saved_queries(workspace->document()).front();
  // Removal through the document takes the entry out of the open menu in the same way.
  ASSERT_TRUE(apply_db_action(workspace->document(), remove_query_action(theirs.id)));
  workspace->pump();
  EXPECT_TRUE(menu_names(app).empty());
}

TEST(SavedQueryTest, AMenuLongerThanTheWindowScrolls) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The 40 queries are named "Query 0" to "Query 39" and stored in that order, so the last menu
  // row is "Query 39".
  for (int number = 0; number < 40; ++number) {
    save_directly(*workspace, "Query " + std::to_string(number), "SELECT " + std::to_string(number));
  }
  workspace->pump();
  click(*workspace, app.layout().snippets);
  const SnippetsMenu& menu = app.snippets_menu();
  ASSERT_EQ(menu.row_count(), kSampleSnippets.size() + 40);
  // The menu's bottom edge stays at least kBottomMargin above the bottom of the app area, and rows
  // that do not fit are scrolled instead.
  EXPECT_LE(menu.rect().y1, app.layout().app.y1 - SnippetsMenu::kBottomMargin);
  EXPECT_LT(menu.visible_rows(), menu.row_count());
  // The height is exactly visible_rows() times kRowHeight, so no partial row is drawn.
  EXPECT_EQ(menu.rect().height(), SnippetsMenu::kRowHeight * static_cast<double>(menu.visible_rows()));
  EXPECT_EQ(menu.first_row(), 0u);

  const QPoint inside = at(menu.rect());
  // An angle delta of -120 per wheel notch means scrolling down; -240 is two notches, which moves
  // first_row from 0 to 2.
  QWheelEvent wheel(QPointF(inside), QPointF(workspace->host().mapToGlobal(inside)), QPoint(),
                    QPoint(0, -120 * 2), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&workspace->host(), &wheel);
  workspace->pump();
  EXPECT_EQ(menu.first_row(), 2u) << "one row per wheel line";

  // End highlights row row_count() - 1 and scrolls until that row is the last one in view.
  key(*workspace, Qt::Key_End);
  EXPECT_EQ(menu.highlighted(), menu.row_count() - 1);
  EXPECT_EQ(menu.first_row() + menu.visible_rows(), menu.row_count()) << "the last row in view";
  // Row 0 has scrolled out of view, so the accessibility tree has no node for it.
  EXPECT_EQ(app.accessibility()->find("db.snippet:0"), nullptr) << "only rows in view are listed";
  key(*workspace, Qt::Key_Return);
  EXPECT_EQ(app.editor().text(), "SELECT 39");
}

}  // namespace
}  // namespace db_client
