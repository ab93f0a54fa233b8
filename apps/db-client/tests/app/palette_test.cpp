// The command palette driven by keys over a real workspace and its worker: Control+K, the
// query, Enter, the inline text parameter and the confirmation of a destructive action.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QTest>
#include <functional>

#include "app_harness.h"
#include "doc/editor_text.h"
#include "framework/ui/command_palette_view.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/surface.h"

namespace db_client {
namespace {

using testing::Harness;
using wexo_ui::PaletteStep;

// Every helper below reads the palette through this reference, so each check sees the host's live
// palette state after the last pumped event, not a copy.
const wexo_ui::CommandPalette& palette(Harness& workspace) { return workspace.host().palette(); }

// Opens the palette the way a user would and pumps once so the key reaches the host. A failed
// ASSERT here ends only this helper, as gtest fatal assertions do in a void function, so the
// calling test keeps running.
void open_palette(Harness& workspace) {
  QTest::keyClick(&workspace.host(), Qt::Key_K, Qt::ControlModifier);
  workspace.pump();
  ASSERT_EQ(palette(workspace).step(), PaletteStep::Searching);
}

// Sends each character as its own key click, then pumps once for the whole string, so the checks
// that follow see the palette after all of it was typed.
void type(Harness& workspace, const char* text) {
  QTest::keyClicks(&workspace.host(), text);
  workspace.pump();
}

// One key click followed by a pump, so a worker reply the key started is folded into the session
// before the test checks it.
void press(Harness& workspace, Qt::Key key) {
  QTest::keyClick(&workspace.host(), key);
  workspace.pump();
}

// Title of the highlighted row. `selected().value()` throws when no row is selected and `at`
// throws when the index is past the rows, so a test fails loudly instead of reading a wrong row.
const std::string& selected_title(Harness& workspace) {
  const wexo_ui::CommandPalette& shown = palette(workspace);
  return shown.rows().at(shown.selected().value()).result.entry.title;
}

// SQLite profile with no host whose file is ":memory:", so connecting needs no file on disk and
// leaves nothing behind.
ConnectionProfile memory_profile(std::string name) {
  ConnectionProfile profile = new_profile(std::move(name), Engine::Sqlite);
  profile.host.clear();
  profile.file_path = ":memory:";
  return profile;
}

TEST(PaletteTest, TypingATableNameAndEnterBrowsesIt) {
  auto workspace = testing::sample_workspace();
  // Captured before the palette opens so the test can show that the typed "tracks" never reached
  // the editor behind the palette.
  const std::string editor_before = read_editor_text(workspace->document());
  open_palette(*workspace);
  EXPECT_FALSE(palette(*workspace).rows().empty()) << "an empty query lists everything";

  type(*workspace, "tracks");
  EXPECT_EQ(palette(*workspace).field_text(), "tracks");
  EXPECT_EQ(selected_title(*workspace), "tracks") << "the exact title ranks first";
  EXPECT_EQ(palette(*workspace).rows().front().result.entry.subtitle, "main.tracks");
  EXPECT_EQ(read_editor_text(workspace->document()), editor_before)
      << "keys typed into the open palette never reach the editor behind it";

  press(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "tracks"}));
  EXPECT_EQ(workspace->session().selected_tab, WorkspaceTab::Data) << "the rows are shown";
  ASSERT_TRUE(workspace->session().table_page.has_value()) << "the page arrived and was folded";
  EXPECT_FALSE(workspace->session().table_page->rows.empty());
}

TEST(PaletteTest, AnEarlierErrorIsNotTheOperationsOwn) {
  auto workspace = testing::sample_workspace();
  // Leaves an error status from a failed statement first; the browse that follows must count as a
  // success even though the status already held an error before it started.
  workspace->app().run_sql("SELECT * FROM nope");
  workspace->pump();
  ASSERT_TRUE(std::holds_alternative<StatusError>(workspace->session().status));
  open_palette(*workspace);
  type(*workspace, "tracks");
  press(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed) << "the browse succeeded";
  EXPECT_EQ(workspace->session().selected_tab, WorkspaceTab::Data);
  ASSERT_TRUE(workspace->session().table_page.has_value());
}

// A problem found in the folder's files stays listed after the status moved on, and
// choosing its entry shows it whole again.
TEST(PaletteTest, WorkspaceProblemsAreListedAndShownWhole) {
  auto workspace = testing::sample_workspace();
  // Only the part after the file name becomes the entry's title, as checked below, while the
  // status shows the whole text behind a "Workspace problem 1 of 1: " prefix.
  const std::string problem =
      "0a1b.log: damaged record passed over (bad checksum); the records after it were read";
  workspace->app().workspace_damage({problem});
  // Moves the status past the problem, so finding it afterwards proves the palette keeps its own
  // list rather than reading the status line.
  workspace->app().run_sql("SELECT 1");
  workspace->pump();
  ASSERT_FALSE(std::holds_alternative<StatusError>(workspace->session().status));

  open_palette(*workspace);
  type(*workspace, "workspace problems");
  EXPECT_EQ(selected_title(*workspace),
            "damaged record passed over (bad checksum); the records after it were read");
  press(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  const auto* shown = std::get_if<StatusError>(&workspace->session().status);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, "Workspace problem 1 of 1: " + problem);
}

TEST(PaletteTest, ADestructiveSavedQueryAsksForConfirmationThenRuns) {
  auto workspace = testing::sample_workspace();
  // Two saved queries: a SELECT that runs at once and a DELETE whose WHERE 0 matches no row, so
  // the statement asks for confirmation by its kind yet changes no data when it finally runs.
  ASSERT_TRUE(apply_db_action(workspace->document(),
                              save_query_action(ProfileId::random(), "Answer to everything",
                                                "SELECT 42 AS answer")));
  ASSERT_TRUE(apply_db_action(workspace->document(),
                              save_query_action(ProfileId::random(), "Forget the past",
                                                "DELETE FROM genres WHERE 0")));
  workspace->pump();
  // Each finished run adds one: after the SELECT it is generation + 1; asking, Escape and asking
  // again add nothing; the confirmed DELETE makes it generation + 2.
  const std::uint64_t generation = workspace->session().result_generation;

  open_palette(*workspace);
  type(*workspace, "answer to");
  ASSERT_EQ(selected_title(*workspace), "Answer to everything");
  press(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed) << "a query runs unasked";
  ASSERT_TRUE(workspace->session().query_result.has_value());
  EXPECT_EQ(workspace->session().result_generation, generation + 1);
  EXPECT_EQ(workspace->session().query_result->columns.at(0), "answer");

  open_palette(*workspace);
  type(*workspace, "forget the");
  ASSERT_EQ(selected_title(*workspace), "Forget the past");
  press(*workspace, Qt::Key_Return);
  ASSERT_EQ(palette(*workspace).step(), PaletteStep::Confirming);
  EXPECT_EQ(palette(*workspace).choice()->action.label, "Run saved query");
  EXPECT_EQ(workspace->session().result_generation, generation + 1) << "nothing runs unconfirmed";

  press(*workspace, Qt::Key_Escape);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Searching) << "Escape backs out";
  EXPECT_EQ(palette(*workspace).field_text(), "forget the");
  EXPECT_EQ(workspace->session().result_generation, generation + 1);

  press(*workspace, Qt::Key_Return);
  ASSERT_EQ(palette(*workspace).step(), PaletteStep::Confirming);
  press(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  EXPECT_EQ(workspace->session().result_generation, generation + 2);
  EXPECT_FALSE(workspace->session().query_result->returned_rows);
}

// Starts from an empty workspace so the added profile is the only one and profiles.at(0) is surely
// the one being renamed.
TEST(PaletteTest, RenameAsksForTheNameInlineAndTheTypedNameRenames) {
  auto workspace = testing::empty_workspace();
  const ConnectionProfile scratch = memory_profile("Scratch");
  ASSERT_TRUE(apply_db_action(workspace->document(), add_connection_action(scratch)));
  workspace->pump();

  open_palette(*workspace);
  type(*workspace, "scratch");
  ASSERT_EQ(selected_title(*workspace), "Scratch");
  // Tab opens the action list of the highlighted result instead of invoking its default action.
  press(*workspace, Qt::Key_Tab);
  ASSERT_EQ(palette(*workspace).step(), PaletteStep::ChoosingAction);
  const std::vector<wexo_actions::ActionSpec>& actions =
      palette(*workspace).action_owner()->actions;
  std::vector<std::string> names;
  for (const wexo_actions::ActionSpec& action : actions) {
    names.push_back(action.name);
  }
  ASSERT_EQ(names, (std::vector<std::string>{"connect", "remove", "rename"}));
  EXPECT_EQ(palette(*workspace).highlighted_action(), 0u) << "the result's own action first";

  // Two Down presses move the highlight from index 0 (connect) to index 2 (rename).
  press(*workspace, Qt::Key_Down);
  press(*workspace, Qt::Key_Down);
  press(*workspace, Qt::Key_Return);
  ASSERT_EQ(palette(*workspace).step(), PaletteStep::AskingText);
  EXPECT_EQ(palette(*workspace).field_text(), "");

  type(*workspace, "Warehouse copy");
  // Backspace removes the trailing "y" of "Warehouse copy", and the typed "Y" then gives
  // "Warehouse copY", proving editing keys work inside the inline text field.
  QTest::keyClick(&workspace->host(), Qt::Key_Backspace);
  type(*workspace, "Y");
  EXPECT_EQ(palette(*workspace).field_text(), "Warehouse copY");
  EXPECT_EQ(workspace->session().profiles.at(0).name, "Scratch") << "nothing changes before Enter";
  press(*workspace, Qt::Key_Return);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  ASSERT_EQ(workspace->session().profiles.size(), 1u);
  EXPECT_EQ(workspace->session().profiles[0].name, "Warehouse copY");
  // The same id shows the profile was renamed in place, not removed and added again.
  EXPECT_EQ(workspace->session().profiles[0].id, scratch.id);
}

TEST(PaletteTest, EscapeAndAClickOutsideClose) {
  auto workspace = testing::sample_workspace();
  open_palette(*workspace);
  press(*workspace, Qt::Key_Escape);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);

  open_palette(*workspace);
  const WorkspaceTab tab = workspace->session().selected_tab;
  // A click near the bottom-left of the window, away from the palette panel; it must close the
  // palette and change nothing behind it, as the tab check shows.
  QTest::mouseClick(&workspace->host(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 790));
  workspace->pump();
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  EXPECT_EQ(workspace->session().selected_tab, tab) << "the click closes, nothing behind reacts";

  open_palette(*workspace);
  // Checked right after the key without a pump: the second Control+K closes the palette at once.
  QTest::keyClick(&workspace->host(), Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed) << "Control+K toggles";
}

TEST(PaletteTest, ClickingAResultInvokesIt) {
  auto workspace = testing::sample_workspace();
  open_palette(*workspace);
  type(*workspace, "albums");
  // Row rectangles are computed for a 1280 by 800 window; the click below lands on the first row
  // only while these bounds match the host's size.
  const wexo_ui::PaletteGeometry geometry =
      wexo_ui::palette_geometry(palette(*workspace), {0.0, 0.0, 1280.0, 800.0});
  ASSERT_FALSE(geometry.rows.empty());
  ASSERT_EQ(palette(*workspace).rows().front().result.entry.title, "albums");
  const wexo_ui::Point centre = geometry.rows.front().center();
  // The centre is truncated to whole pixels, which still falls inside the row.
  QTest::mouseClick(&workspace->host(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(static_cast<int>(centre.x), static_cast<int>(centre.y)));
  workspace->pump();
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "albums"}));
}

// Depth-first search of the accessible tree for the first interface `match` accepts.
QAccessibleInterface* find_accessible(QAccessibleInterface* node,
                                      const std::function<bool(QAccessibleInterface*)>& match) {
  // Depth-first in pre-order: a node is tested before its children, and the first child subtree
  // that holds a match wins, so siblings after it are never visited. A null child counts as no
  // match.
  if (node == nullptr) {
    return nullptr;
  }
  if (match(node)) {
    return node;
  }
  for (int index = 0; index < node->childCount(); ++index) {
    if (QAccessibleInterface* found = find_accessible(node->child(index), match)) {
      return found;
    }
  }
  return nullptr;
}

TEST(PaletteTest, AssistiveTechnologySeesTheDialogItsFieldAndTheSelectedResult) {
  auto workspace = testing::sample_workspace();
  open_palette(*workspace);
  type(*workspace, "tracks");
  // Down moves the selection to the second row, so the selected item must report index 1 in its
  // Help text.
  press(*workspace, Qt::Key_Down);
  const std::string second = selected_title(*workspace);

  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&workspace->host());
  // Builds a matcher that compares the Help text with an id; the id is captured by value so the
  // matcher outlives the call that made it.
  auto by_id = [](std::string id) {
    return [id](QAccessibleInterface* node) {
      return node->text(QAccessible::Help).toStdString() == id;
    };
  };
  QAccessibleInterface* dialog = find_accessible(window, by_id("wexo.command-palette"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role(), QAccessible::Dialog);
  QAccessibleInterface* field = find_accessible(dialog, by_id("wexo.command-palette.field"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(QAccessible::Value).toStdString(), "tracks");
  EXPECT_TRUE(field->state().focused);

  QAccessibleInterface* selected = find_accessible(dialog, [](QAccessibleInterface* node) {
    return node->role() == QAccessible::ListItem && node->state().selected;
  });
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->text(QAccessible::Name).toStdString(), second);
  EXPECT_EQ(selected->text(QAccessible::Help).toStdString(), "wexo.command-palette.result:1");

  // Pressing the first result through its action interface invokes it.
  QAccessibleInterface* first = find_accessible(dialog, by_id("wexo.command-palette.result:0"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->actionInterface(), nullptr);
  first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  workspace->pump();
  EXPECT_EQ(palette(*workspace).step(), PaletteStep::Closed);
  EXPECT_EQ(workspace->session().selected_table, (TableRef{"main", "tracks"}));
}

// The palette over the sample workspace in both themes, kept as pictures under the build
// folder for a person to look at: the panel is painted in the theme's floating-panel ground
// and the window behind it is dimmed.
TEST(PaletteTest, PaintsWithTheThemesColoursInLightAndDark) {
  // Each theme gets a fresh harness, so nothing typed in the light pass carries over into the dark
  // one.
  for (const wexo_ui::Theme& theme : {wexo_ui::Theme::light(), wexo_ui::Theme::dark()}) {
    SCOPED_TRACE(theme.is_dark ? "dark" : "light");
    auto workspace =
        std::make_unique<Harness>(build_sample_workspace(testing::no_environment()), theme);
    workspace->app().set_sidebar_for_width(1280.0);
    open_palette(*workspace);
    // Typing "tr" and pressing Down leaves several rows with a highlighted row that is not the
    // first, so the pictures show both kinds of row.
    type(*workspace, "tr");
    press(*workspace, Qt::Key_Down);
    const QImage picture = workspace->host().grab().toImage();
    const std::string file = std::string(PALETTE_PICTURES_DIR) +
                             (theme.is_dark ? "/palette-dark.png" : "/palette-light.png");
    EXPECT_TRUE(picture.save(QString::fromStdString(file), "PNG")) << file;

    const wexo_ui::PaletteGeometry geometry =
        wexo_ui::palette_geometry(palette(*workspace), {0.0, 0.0, 1280.0, 800.0});
    // panel_ground needs a scene to paint into; only the colour it returns is used here.
    wexo_ui::RecordingScene unused;
    const wexo_ui::Color ground = wexo_ui::chrome::shell::panel_ground(unused, geometry.panel, theme);
    // A pixel 24 to the right of the footer's left edge and 4 above its bottom lies inside the
    // footer, where only the panel's ground should show.
    const QColor footer = picture.pixelColor(static_cast<int>(geometry.footer.x0) + 24,
                                             static_cast<int>(geometry.footer.y1) - 4);
    EXPECT_EQ(footer, QColor(ground.r, ground.g, ground.b)) << "the panel's ground";
    // The image's last pixel, at the window's bottom-right corner, lies behind the panel's dimming
    // layer; its lightness must fall below the theme's plain background.
    const QColor corner = picture.pixelColor(1279, 799);
    const wexo_ui::Color background = theme.colors.background;
    EXPECT_LT(corner.lightness(), QColor(background.r, background.g, background.b).lightness())
        << "the window behind is dimmed";

    // The confirmation of a destructive action, for the eye only.
    press(*workspace, Qt::Key_Escape);
    open_palette(*workspace);
    type(*workspace, "transaction");
    // Tab opens the action list of the first "transaction" result, Down selects its second action,
    // and Return must stop at the confirmation.
    press(*workspace, Qt::Key_Tab);
    press(*workspace, Qt::Key_Down);
    press(*workspace, Qt::Key_Return);
    ASSERT_EQ(palette(*workspace).step(), PaletteStep::Confirming);
    const std::string confirm = std::string(PALETTE_PICTURES_DIR) +
                                (theme.is_dark ? "/palette-confirm-dark.png"
                                               : "/palette-confirm-light.png");
    EXPECT_TRUE(workspace->host().grab().toImage().save(QString::fromStdString(confirm), "PNG"));
  }
}

}  // namespace
}  // namespace db_client
