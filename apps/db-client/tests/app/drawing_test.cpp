// What the workspace draws where space runs out or contrast matters: the tree after the
// profile list changes, long names and large counts, the tab strip's caption in a narrow
// window, the structure tab's scrolling, the run button's key hint and the white-on-accent
// buttons of both themes.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actions/db_action.h"
#include "app_harness.h"
#include "framework/ui/color.h"
#include "painted_workspace.h"

namespace db_client {
namespace {

using testing::Painted;
using testing::sample;
using wexo_ui::Rect;

// Each new profile moves the tree down by one row of the list; the layout follows at once,
// so "SCHEMA" is never drawn under the new-connection button.
TEST(DrawingTest, TheTreeFollowsTheProfileList) {
  auto workspace = testing::empty_workspace();
  for (int added = 1; added <= 3; ++added) {
    SCOPED_TRACE(added);
    ConnectionProfile profile = new_profile("Scratch " + std::to_string(added), Engine::Sqlite);
    profile.host.clear();
    profile.file_path = ":memory:";
    ASSERT_TRUE(apply_db_action(workspace->document(), add_connection_action(profile)));
    workspace->pump();
    const LayoutCache& layout = workspace->app().layout();
    ASSERT_EQ(workspace->session().profiles.size(), static_cast<std::size_t>(added));
    EXPECT_EQ(layout.tree.y0, layout.new_connection.y1 + 16);
    EXPECT_EQ(workspace->app().tree().rect, layout.tree);
  }
}

CatalogRelation* relation_named(Catalog& catalog, const std::string& name) {
  for (CatalogSchema& schema : catalog.schemas) {
    for (CatalogRelation& relation : schema.tables) {
      if (relation.name == name) {
        return &relation;
      }
    }
  }
  return nullptr;
}

// Code points of a text; the fixed renderer draws each 0.5 x size wide.
double code_points(const std::string& text) {
  double count = 0;
  for (const char byte : text) {
    count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return count;
}

// The first text of `size` that starts with `start`.
const wexo_ui::TextOp* text_starting(const wexo_ui::RecordingScene& scene, std::string_view start,
                                     double size) {
  for (const wexo_ui::SceneOp& op : scene.ops()) {
    const auto* text = std::get_if<wexo_ui::TextOp>(&op);
    if (text != nullptr && text->text.starts_with(start) && text->size == size) {
      return text;
    }
  }
  return nullptr;
}

TEST(DrawingTest, LongNamesAndLargeCountsKeepApart) {
  const std::string long_name = "a_really_long_table_name_that_goes_on_and_on";
  Painted workspace(sample());
  CatalogRelation* tracks = relation_named(workspace.session().catalog, "tracks");
  ASSERT_NE(tracks, nullptr);
  tracks->name = long_name;
  tracks->row_count = 1234567;
  tracks->row_count_estimated = false;
  workspace.session().select_table("main", long_name);
  ASSERT_TRUE(workspace.app().perform_semantic_action("db.tab:structure", {}));

  const wexo_ui::RecordingScene& wide = workspace.frame(1280, 800);
  // The tree: the count grouped, the name shortened to end 8 before it.
  const wexo_ui::TextOp* count = wide.find_text("1,234,567");
  ASSERT_NE(count, nullptr);
  const wexo_ui::TextOp* name = text_starting(wide, "a_really", 12.5);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->text.ends_with("\xE2\x80\xA6")) << name->text;
  EXPECT_LE(name->top_left.x + 6.25 * code_points(name->text) + 8, count->top_left.x);
  EXPECT_EQ(workspace.app().tooltip_at({name->top_left.x + 5, name->top_left.y + 5}), long_name);
  // The structure title carries the grouped count.
  EXPECT_NE(wide.find_text(long_name + "   (8 columns, 1,234,567 rows)"), nullptr);

  // In a narrow window the tab strip's caption starts after the last tab, shortened.
  const wexo_ui::RecordingScene& narrow = workspace.frame(420, 800);
  const wexo_ui::TextOp* caption = text_starting(narrow, "main \xC2\xB7", 12);
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->text.ends_with("\xE2\x80\xA6")) << caption->text;
  EXPECT_GE(caption->top_left.x, workspace.layout().tab_hits.back().rect.x1 + 8);
  EXPECT_LE(caption->top_left.x + 6 * code_points(caption->text), 420 - 14);
  EXPECT_EQ(workspace.app().tooltip_at({caption->top_left.x + 5, caption->top_left.y + 5}),
            "main \xC2\xB7 " + long_name);
}

TEST(DrawingTest, TheStructureTabScrollsByWheelAndKeys) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  CatalogRelation* tracks = relation_named(workspace->session().catalog, "tracks");
  ASSERT_NE(tracks, nullptr);
  for (int number = 0; number < 60; ++number) {
    tracks->columns.push_back(tracks->columns.front());
    tracks->columns.back().name = "extra_" + std::to_string(number);
  }
  workspace->session().select_table("main", "tracks");
  ASSERT_TRUE(app.perform_semantic_action("db.tab:structure", {}));
  workspace->pump();
  ASSERT_GT(app.structure_view().max_scroll(), 0.0);

  const wexo_ui::Rect area = app.structure_view().rect();
  const wexo_ui::Point inside{(area.x0 + area.x1) / 2, (area.y0 + area.y1) / 2};
  EXPECT_EQ(app.handle_event(wexo_ui::Wheel{inside, 0, -2, wexo_ui::WheelUnit::Lines, {}}),
            wexo_ui::EventResult::Consumed);
  EXPECT_EQ(app.structure_view().scroll(), 80.0) << "two wheel lines";
  const auto press = [&app](wexo_ui::NamedKey name) {
    return app.handle_event(wexo_ui::KeyPress{wexo_ui::Key::named(name), "", {}, false});
  };
  EXPECT_EQ(press(wexo_ui::NamedKey::End), wexo_ui::EventResult::Consumed);
  EXPECT_EQ(app.structure_view().scroll(), app.structure_view().max_scroll());
  press(wexo_ui::NamedKey::Up);
  EXPECT_EQ(app.structure_view().scroll(), app.structure_view().max_scroll() - 40);
  press(wexo_ui::NamedKey::Home);
  EXPECT_EQ(app.structure_view().scroll(), 0.0);
  press(wexo_ui::NamedKey::PageDown);
  EXPECT_EQ(app.structure_view().scroll(), area.height() - 40);
}

// A line that was wider than the editor, replaced by one that fits: no horizontal bar is
// left, and nothing is scrolled off the left edge.
TEST(DrawingTest, AnEditorLineThatFitsLeavesNoHorizontalScrollBar) {
  auto workspace = testing::sample_workspace();
  auto* native = workspace->host().findChild<QsciScintilla*>();
  ASSERT_NE(native, nullptr);
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.editor.sql", wexo_ui::FocusRequest{}));
  workspace->pump();
  const auto settle = [&workspace] {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::processEvents();
      workspace->pump();
    }
  };
  QTest::keyClick(native, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(native, "SELECT '" + QString(300, QChar('x')) + "' AS wide");
  settle();
  EXPECT_TRUE(native->horizontalScrollBar()->isVisible()) << "a wide line needs the bar";
  EXPECT_GT(native->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0);

  QTest::keyClick(native, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(native, "SELECT 1 AS one;");
  settle();
  EXPECT_FALSE(native->horizontalScrollBar()->isVisible());
  EXPECT_EQ(native->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0);
}

// The run button's hint names the platform's key; white labels on the accent reach 4.5:1.
TEST(DrawingTest, RunHintAndWhiteOnAccentContrast) {
  for (const wexo_ui::Theme& theme : {wexo_ui::Theme::light(), wexo_ui::Theme::dark()}) {
    SCOPED_TRACE(theme.is_dark ? "dark" : "light");
    Painted workspace(sample(), 1.0, theme);
    const wexo_ui::RecordingScene& scene = workspace.frame(1280, 800);
    EXPECT_NE(workspace.find("Ctrl+\xE2\x86\xB5"), nullptr);
    EXPECT_EQ(workspace.find("\xE2\x8C\x98\xE2\x86\xB5"), nullptr);
    const Rect run = workspace.layout().run;
    const Rect add = workspace.layout().new_connection;
    int buttons = 0;
    for (const wexo_ui::RoundedFillOp& fill :
         scene.ops_of<wexo_ui::RoundedFillOp>()) {
      if (fill.rect == run || fill.rect == add) {
        ++buttons;
        EXPECT_GE(wexo_ui::contrast_ratio(fill.color, wexo_ui::kWhite), 4.5);
      }
    }
    EXPECT_EQ(buttons, 2);
  }
}

}  // namespace
}  // namespace db_client
