// The workspace on screen: geometry from the fixed-metric text renderer, the texts painted
// into a recording scene, and an idle window that runs no frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "painted_workspace.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"

namespace db_client {
namespace {

using testing::Painted;
using testing::sample;
using wexo_ui::Rect;
using wexo_ui::RecordingScene;

// The cases put the window-class boundary at 820: at 820 and wider the sidebar is docked 268 wide
// with content starting at its right edge, while at 819.9 it starts hidden left of the window and
// content takes the whole width. At 200 the hidden sidebar is narrowed to the window, giving
// -200..0. The scrim is empty at the first layout in every case, and the toggle shows only for the
// narrow class.
TEST(WorkspaceGeometryTest, WindowClassAtFirstLayout) {
  struct Case {
    double width;
    Rect sidebar;
    Rect content;
    bool toggle_shown;
  };
  const Case cases[] = {
      {1280.0, {0, 0, 268, 800}, {268, 0, 1280, 800}, false},
      {820.0, {0, 0, 268, 800}, {268, 0, 820, 800}, false},
      {819.9, {-268, 0, 0, 800}, {0, 0, 819.9, 800}, true},
      {200.0, {-200, 0, 0, 800}, {0, 0, 200, 800}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Each case builds its own workspace, so the layout measured is the first one made at that
    // width.
    Painted workspace(sample());
    workspace.frame(c.width, 800);
    EXPECT_EQ(workspace.layout().sidebar, c.sidebar);
    EXPECT_EQ(workspace.layout().content, c.content);
    EXPECT_TRUE(workspace.layout().scrim.is_empty());
    // The toggle counts as shown exactly when its rect is not empty.
    EXPECT_EQ(!workspace.layout().toggle.is_empty(), c.toggle_shown);
  }
}

TEST(WorkspaceGeometryTest, OpenedSidebarOfAWindowNarrowerThanItTakesTheWholeWidth) {
  Painted workspace(sample());
  workspace.frame(200, 800);
  // Toggling starts the reveal at 0 rather than jumping to 1, so frames must run before the opened
  // geometry appears.
  ASSERT_TRUE(workspace.app().perform_semantic_action("db.sidebar.toggle", {}));
  // The loop polls for at most 100 passes of 20 ms, about 2 s, with each frame advancing the
  // reveal. The ASSERT_EQ that follows stops the test if the reveal never reached 1.0.
  for (int pass = 0; pass < 100 && workspace.app().sidebar_reveal() < 1.0; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    workspace.frame(200, 800);
  }
  ASSERT_EQ(workspace.app().sidebar_reveal(), 1.0);
  // Opened in a window narrower than 268, the sidebar, the content and the scrim all cover the
  // same 200 by 800 rect.
  EXPECT_EQ(workspace.layout().sidebar, (Rect{0, 0, 200, 800}));
  EXPECT_EQ(workspace.layout().content, (Rect{0, 0, 200, 800}));
  EXPECT_EQ(workspace.layout().scrim, (Rect{0, 0, 200, 800}));
  // The toggle stays over the sidebar's corner; the heading starts after it.
  const wexo_ui::TextOp* heading = workspace.find("CONNECTIONS");
  ASSERT_NE(heading, nullptr);
  // The heading sits 8 right of the toggle's right edge, so it never lies under the toggle.
  EXPECT_EQ(heading->top_left.x, workspace.layout().toggle.x1 + 8);
}

// The tree's top, measured from the sidebar's top, is 122 with one profile and grows by 44 per
// row: 166 with two and 210 with three. With no profiles it is 130, so an empty list takes 8 more
// than a single row.
TEST(WorkspaceGeometryTest, SchemaTreeStartsBelowTheConnectionList) {
  struct Case {
    std::size_t profiles;
    double tree_top;
  };
  for (const Case c : {Case{0, 130}, Case{1, 122}, Case{2, 166}, Case{3, 210}}) {
    SCOPED_TRACE(c.profiles);
    Painted workspace(sample());
    // Shrinking the sample's profile list to the case's count leaves the rest of the sample
    // untouched. At 3 the list is unchanged, since the sample has three rows, as the badge test
    // asserts.
    workspace.session().profiles.resize(c.profiles);
    workspace.frame(1280, 800);
    EXPECT_EQ(workspace.layout().tree.y0 - workspace.layout().sidebar.y0, c.tree_top);
    EXPECT_EQ(workspace.layout().tree.x1, workspace.layout().sidebar.x1);
    // There is one connection row hit rect per remaining profile, and none when the list is empty.
    EXPECT_EQ(workspace.layout().connection_row_hits.size(), c.profiles);
  }
}

TEST(WorkspaceGeometryTest, EditorHeightIsCappedByTheRoomLeftAndCanBeZero) {
  // The fixed renderer makes the chrome: tab strip 39.6, toolbar 40, status strip 26; so
  // the largest editor height is window height - 39.6 - 40 - 10 - 26 - 56 - 8.
  struct Case {
    double window_height;
    double editor_height;
  };
  // 179.6 is exactly the fixed chrome: 39.6 + 40 + 10 + 26 + 56 + 8. So a 150 window leaves
  // negative room, which is clamped to a zero-height editor, and a 190 window leaves 190 - 179.6 =
  // 10.4.
  for (const Case c : {Case{150, 0}, Case{179.6, 0}, Case{190, 10.4}}) {
    SCOPED_TRACE(c.window_height);
    Painted workspace(sample());
    workspace.frame(1280, c.window_height);
    const LayoutCache& layout = workspace.layout();
    EXPECT_NEAR(layout.editor.height(), c.editor_height, 1e-9);
    // The editor starts directly below the tab strip and toolbar, at 79.6, even when its height is
    // zero.
    EXPECT_EQ(layout.editor.y0, 39.6 + 40);
    // The 10-tall divider spans 276 to 1272, which is 8 inside the docked sidebar's edge at 268
    // and 8 inside the 1280 window edge.
    EXPECT_EQ(layout.divider, (Rect{276, layout.editor.y1, 1272, layout.editor.y1 + 10}));
    EXPECT_EQ(layout.status_strip.y0, layout.divider.y1);
  }
}

TEST(WorkspaceGeometryTest, ButtonsAndTabsFollowTheirLabelsAboveTheirMinimums) {
  // Stretch 1: "▶  Run" 39 + "Ctrl+↵" 36 + 44 of padding = 119, under the minimum 150;
  // "Snippets ▾" 62.5 + 24, under 110. Stretch 4: 344 and 274.
  struct Case {
    double stretch;
    double run_width;
    double snippets_width;
    std::vector<double> tab_widths;  // "Query", "Data", "Structure", "Chart"
  };
  // Each tab is its label width plus 28 of padding. At stretch 4 only the labels grow, so "Query"
  // goes from 32.5 to 130. Likewise Run becomes 4 × (39 + 36) + 44 = 344 and Snippets becomes 4 ×
  // 62.5 + 24 = 274, both above their minimums.
  const Case cases[] = {
      {1.0, 150.0, 110.0, {32.5 + 28, 26 + 28, 58.5 + 28, 32.5 + 28}},
      {4.0, 344.0, 274.0, {130 + 28, 104 + 28, 234 + 28, 130 + 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stretch);
    // The stretch scales the fixed renderer's text widths, as the cases' four-times label widths
    // show.
    Painted workspace(sample(), c.stretch);
    workspace.frame(1280, 800);
    const LayoutCache& layout = workspace.layout();
    EXPECT_DOUBLE_EQ(layout.run.width(), c.run_width);
    EXPECT_DOUBLE_EQ(layout.snippets.width(), c.snippets_width);
    // Snippets sits 8 right of Run at either stretch, so its position follows Run's width.
    EXPECT_EQ(layout.snippets.x0, layout.run.x1 + 8);
    ASSERT_EQ(layout.tab_hits.size(), c.tab_widths.size());
    for (std::size_t tab = 0; tab < c.tab_widths.size(); ++tab) {
      EXPECT_DOUBLE_EQ(layout.tab_hits[tab].rect.width(), c.tab_widths[tab]) << tab;
    }
  }
}

// The card is 520 wide and centred when there is room: (1280 - 520) / 2 = 380 to 900. Below 520 it
// spans the full window width, and at exactly 520 centring and full width give the same 0..520.
TEST(WorkspaceGeometryTest, ConfirmationTakesTheFullWidthBelow520) {
  struct Case {
    double width;
    double card_x0;
    double card_x1;
  };
  for (const Case c : {Case{500, 0, 500}, Case{519, 0, 519}, Case{520, 0, 520},
                       Case{1280, 380, 900}}) {
    SCOPED_TRACE(c.width);
    Painted workspace(sample());
    workspace.app().set_pending_confirmation("DELETE FROM tracks");
    workspace.frame(c.width, 800);
    // The card is 238 tall and centred vertically, so at 800 its top is (800 - 238) / 2 = 281.
    const double card_y0 = (800 - 238) / 2.0;
    const wexo_ui::TextOp* title = workspace.find("Run destructive statement?");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->top_left.x, c.card_x0 + 24);
    EXPECT_EQ(title->top_left.y, card_y0 + 22);
    // Run is a 76 by 32 button, 20 from the card's right edge and 16 from its bottom. Cancel
    // starts 194 from the right edge, left of Run.
    EXPECT_EQ(workspace.layout().confirm_run,
              (Rect{c.card_x1 - 96, card_y0 + 238 - 48, c.card_x1 - 20, card_y0 + 238 - 16}));
    EXPECT_EQ(workspace.layout().confirm_cancel.x0, c.card_x1 - 194);
  }
}

TEST(WorkspacePaintTest, StatusLineForEachStatus) {
  Painted workspace(sample());
  const wexo_ui::ThemeColors& colors = workspace.theme().colors;
  struct Case {
    Status status;
    bool result_held;
    std::string text;
    wexo_ui::Color color;
  };
  // An error's wording depends on whether a query result is still held: with one, the line says
  // the previous result stays visible. Each status has its own colour.
  const Case cases[] = {
      {StatusIdle{}, true, "Ready", colors.text_muted},
      {StatusWorking{"Running…"}, true, "Running…", colors.accent},
      {StatusInformation{"8 rows · 1.2 ms"}, true, "8 rows · 1.2 ms", colors.success},
      {StatusError{"no such table: nope"}, false, "✕ no such table: nope", colors.danger},
      {StatusError{"no such table: nope"}, true,
       "✕ Query failed — previous result remains visible: no such table: nope", colors.danger},
  };
  // The sample's result is kept so each case can either restore it or clear it, independent of the
  // order of the cases.
  const std::optional<QueryResult> result = workspace.session().query_result;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    workspace.session().status = c.status;
    workspace.session().query_result = c.result_held ? result : std::nullopt;
    workspace.frame(1280, 800);
    const wexo_ui::TextOp* line = workspace.find(c.text);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->size, 12);
    EXPECT_EQ(line->color, c.color);
    EXPECT_EQ(line->top_left.x, workspace.layout().content.x0 + 12);
    const Rect& strip = workspace.layout().status_strip;
    // The line is centred vertically in the status strip, using a text height of 14.4 for this
    // 12-size text.
    EXPECT_EQ(line->top_left.y, strip.y0 + (strip.height() - 14.4) * 0.5);
    // The painted text and the app's status_line_text report the same string.
    EXPECT_EQ(workspace.app().status_line_text(), c.text);
  }
}

TEST(WorkspacePaintTest, StatusLineStaysEmptyWhileAConfirmationShows) {
  Painted workspace(sample());
  workspace.session().status = StatusIdle{};
  workspace.frame(1280, 800);
  ASSERT_NE(workspace.find("Ready"), nullptr);
  // A pending confirmation takes the status line's place, so "Ready" vanishes in the next frame
  // while the dialog's title appears.
  workspace.app().set_pending_confirmation("DROP TABLE albums");
  workspace.frame(1280, 800);
  EXPECT_EQ(workspace.find("Ready"), nullptr);
  EXPECT_NE(workspace.find("Run destructive statement?"), nullptr);
}

TEST(WorkspacePaintTest, DataTabCaption) {
  // A page shorter than a page ends the table: its last row is the total, whatever the
  // catalog counted (views have no count there), rather than "rows 1–0 of 0" above a page
  // of rows.
  struct Case {
    std::string table;
    std::uint64_t page_offset;
    bool row_count_known;
    std::string caption;
  };
  // A 15-row page is shorter than a full page, so the total is offset + 15. At offset 10 this
  // gives rows 11–25 of 25, whether or not the catalog knew a count, and for a view as well.
  const Case cases[] = {
      {"tracks", 0, true, "main.tracks   ·   rows 1–15 of 15"},
      {"tracks", 10, true, "main.tracks   ·   rows 11–25 of 25"},
      {"tracks", 0, false, "main.tracks   ·   rows 1–15 of 15"},
      {"track_catalog", 0, true, "main.track_catalog   ·   rows 1–15 of 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Painted workspace(sample({.table = c.table, .tab = "data"}));
    workspace.session().page_offset = c.page_offset;
    if (!c.row_count_known) {
      // Clearing every relation's row_count leaves the caption only the page itself to derive its
      // total from.
      for (CatalogSchema& schema : workspace.session().catalog.schemas) {
        for (CatalogRelation& relation : schema.tables) {
          relation.row_count.reset();
        }
      }
    }
    workspace.frame(1280, 800);
    const wexo_ui::TextOp* caption = workspace.find(c.caption);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->size, 13);
    EXPECT_EQ(caption->top_left.x, workspace.layout().content.x0 + 12);
    // The content header names the schema and table separately from the caption.
    EXPECT_NE(workspace.find("main · " + c.table), nullptr);
    EXPECT_NE(workspace.find("Swing Shift"), nullptr);  // the page's last track, in the grid
  }
}

TEST(WorkspacePaintTest, DataTabWithoutAPageShowsItsHint) {
  Painted workspace(sample({.table = "tracks", .tab = "data"}));
  // With no loaded page, the Data tab shows a muted 14-size hint instead of a caption and grid.
  workspace.session().table_page.reset();
  workspace.frame(1280, 800);
  const wexo_ui::TextOp* hint = workspace.find("Select a table in the schema browser to view its rows.");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->size, 14);
  EXPECT_EQ(hint->color, workspace.theme().colors.text_muted);
}

TEST(WorkspacePaintTest, StructureTabTitlesAndSections) {
  struct Case {
    std::optional<TableRef> table;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  // A table's title gives both its column and row counts, followed by key and index sections. The
  // view track_catalog shows only its column count and has neither section. An unknown table and
  // no selection both fall back to the hint.
  const Case cases[] = {
      {TableRef{"main", "tracks"},
       {"tracks   (8 columns, 15 rows)", "COLUMNS", "KEYS", "INDEXES", "idx_tracks_genre"},
       {"Select a table to inspect its structure."}},
      {TableRef{"main", "track_catalog"},
       {"track_catalog   (6 columns)", "COLUMNS"},
       {"KEYS", "INDEXES"}},
      {TableRef{"main", "no_such_table"}, {"Select a table to inspect its structure."}, {"COLUMNS"}},
      {std::nullopt, {"Select a table to inspect its structure."}, {"COLUMNS"}},
  };
  for (const Case& c : cases) {
    // Each case is traced by the first text it expects, which keeps the cases apart in failure
    // output.
    SCOPED_TRACE(c.shown.front());
    Painted workspace(sample({.table = "tracks", .tab = "structure"}));
    workspace.session().selected_table = c.table;
    workspace.frame(1280, 800);
    for (const std::string& text : c.shown) {
      EXPECT_NE(workspace.find(text), nullptr) << text;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(workspace.find(text), nullptr) << text;
    }
  }
}

TEST(WorkspacePaintTest, StatusPillTexts) {
  struct Case {
    Status status;
    bool active;
    std::string text;
  };
  // The pill joins the engine, the profile, the table count and a state word; an Information
  // status shows its own message in place of the word. With no active profile, only "No
  // connection" and the state remain.
  const Case cases[] = {
      {StatusIdle{}, true, "SQLite  ·  Sample · chinook  ·  6 tables  ·  ready"},
      {StatusWorking{"Running…"}, true, "SQLite  ·  Sample · chinook  ·  6 tables  ·  working…"},
      {StatusInformation{"3 rows · 0.4 ms"}, true,
       "SQLite  ·  Sample · chinook  ·  6 tables  ·  3 rows · 0.4 ms"},
      {StatusError{"syntax error"}, true, "SQLite  ·  Sample · chinook  ·  6 tables  ·  error"},
      {StatusIdle{}, false, "No connection  ·  ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Painted workspace(sample());
    workspace.session().status = c.status;
    if (!c.active) {
      // An index equal to the profile count points past the list, so the session has no active
      // profile.
      workspace.session().active_profile = workspace.session().profiles.size();
    }
    // A new text pokes the pill, which then fades in over 180 ms.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const wexo_ui::TextOp* pill = nullptr;
    // Frames are polled for up to 2 s, since the text is only recorded once the fade-in has made
    // it visible.
    while (pill == nullptr && std::chrono::steady_clock::now() < give_up) {
      workspace.frame(1280, 800);
      pill = workspace.find(c.text);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_NE(pill, nullptr);
    // Pill text is drawn at size 11.5, smaller than the 12 of the status line.
    EXPECT_EQ(pill->size, 11.5);
    EXPECT_EQ(workspace.app().status_pill_text(), c.text);
  }
}

TEST(WorkspacePaintTest, EngineBadgeLabelsAreCentredAndReadable) {
  // White on the light theme's deep badge fills; the dark theme's SQLite and MySQL badges are
  // too light for white and take dark text.
  struct Case {
    wexo_ui::Theme theme;
    bool white[3];  // "lite", "pg", "sql"
  };
  const std::string labels[] = {"lite", "pg", "sql"};
  for (const Case& c : {Case{wexo_ui::Theme::light(), {true, true, true}},
                        Case{wexo_ui::Theme::dark(), {false, true, false}}}) {
    SCOPED_TRACE(c.theme.is_dark ? "dark" : "light");
    Painted workspace(sample(), 1.0, c.theme);
    workspace.frame(1280, 800);
    const std::vector<IndexedRect>& rows = workspace.layout().connection_row_hits;
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const wexo_ui::TextOp* label = workspace.find(labels[row]);
      ASSERT_NE(label, nullptr) << labels[row];
      const Rect& r = rows[row].rect;
      // Badge text measures 5 per character in the fixed renderer, so "pg" is 10 wide and "lite"
      // is 20.
      const double width = 5.0 * static_cast<double>(labels[row].size());
      // Each label is centred in a 30 by 22 badge placed 8 and 9 into its row. For "pg" that gives
      // x0 + 8 + 10 and y0 + 9 + 5.
      EXPECT_EQ(label->top_left.x, r.x0 + 8 + (30 - width) / 2) << labels[row];
      EXPECT_EQ(label->top_left.y, r.y0 + 9 + (22 - 12) / 2.0) << labels[row];
      // On the light theme every label is white; on the dark theme only the PostgreSQL badge keeps
      // white text.
      EXPECT_EQ(label->color == wexo_ui::kWhite, c.white[row]) << labels[row];
    }
  }
}

TEST(WorkspacePaintTest, APadlockTellsWhetherTheLiveServerConnectionIsEncrypted) {
  // The shackle: centred over the body when closed, lifted to the right when open.
  struct Case {
    bool encrypted;
    double shackle_shift;
    std::string description;
  };
  for (const Case& c : {Case{true, 0.0, "Encrypted connection (TLS)"},
                        Case{false, 2.5, "Connection not encrypted"}}) {
    SCOPED_TRACE(c.description);
    Painted workspace(sample());
    DbSession& session = workspace.session();
    // Every profile is marked disconnected first, so the only live row is the one the test picks.
    for (ConnectionProfile& profile : session.profiles) {
      profile.connected = false;
    }
    session.profiles[1].connected = true;  // the PostgreSQL row
    session.active_profile = 1;
    session.connected = true;
    session.encrypted = c.encrypted;
    const wexo_ui::RecordingScene& scene = workspace.frame(1280, 800);
    const std::vector<IndexedRect>& rows = workspace.layout().connection_row_hits;
    ASSERT_EQ(rows.size(), 3u);
    std::vector<Rect> shackles;
    // The shackle is found as the single stroked rect with width 1.3 among the recorded scene ops.
    for (const wexo_ui::SceneOp& op : scene.ops()) {
      if (const auto* stroke = std::get_if<wexo_ui::StrokeRectOp>(&op);
          stroke != nullptr && stroke->width == 1.3) {
        shackles.push_back(stroke->rect);
      }
    }
    ASSERT_EQ(shackles.size(), 1u) << "only the live connection's row has a padlock";
    const Rect& row = rows[1].rect;
    // A closed shackle is centred 26 left of the row's right edge; an open one shifts 2.5 further
    // right.
    EXPECT_DOUBLE_EQ((shackles[0].x0 + shackles[0].x1) / 2, row.x1 - 26 + c.shackle_shift);
    EXPECT_GT(shackles[0].y0, row.y0);
    EXPECT_LT(shackles[0].y1, row.y1);

    // The live row's accessible description ends with the encryption state, matching what the
    // padlock shows.
    const std::optional<wexo_ui::AccessNode> tree = workspace.app().accessibility();
    const wexo_ui::AccessNode* live =
        tree->find("db.connection:" + session.profiles[1].id.to_string());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->description.value_or("").ends_with(" · " + c.description));
    const wexo_ui::AccessNode* idle =
        tree->find("db.connection:" + session.profiles[2].id.to_string());
    // Searching for "ncrypted" matches both "Encrypted" and "not encrypted", so the idle row
    // mentions neither.
    EXPECT_EQ(idle->description.value_or("").find("ncrypted"), std::string::npos);
  }
}

// Runs the host's event loop for `duration` and returns how many frames ran meanwhile.
std::uint64_t frames_during(wexo_ui::HostWidget& host, std::chrono::milliseconds duration) {
  // The result is the host's frame counter difference, counting every frame painted while events
  // were processed.
  const std::uint64_t before = host.frame_count();
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    // Each pass handles events for at most 20 ms, then sleeps 5 ms so the wait does not spin.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return host.frame_count() - before;
}

TEST(WorkspaceIdleTest, AnOpenWindowWithNothingHappeningRunsNoFrames) {
  auto workspace = testing::sample_workspace();
  wexo_ui::HostWidget& host = workspace->host();
  host.resize(1280, 800);
  host.show();
  // Pumping first settles the startup work before the frames are counted.
  workspace->pump();
  // The status pill shown at start holds for about 3 s, then fades out (frames); after that
  // nothing moves.
  EXPECT_GT(frames_during(host, std::chrono::milliseconds(4000)), 0u);
  // Pumping again before the quiet second, so that any leftover work does not count as idle
  // frames.
  workspace->pump();
  EXPECT_EQ(frames_during(host, std::chrono::milliseconds(1000)), 0u);
  // A pill held open (as under the pointer) stays without frames too.
  workspace->app().set_status_demonstration();
  workspace->pump();
  EXPECT_EQ(frames_during(host, std::chrono::milliseconds(1000)), 0u);
}

}  // namespace
}  // namespace db_client
