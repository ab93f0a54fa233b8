/*
 * Tests ContextMenu through a three-item menu whose callbacks append their item index to a log, so
 * each case can check which item ran. Placement cases open the menu against an anchor inside
 * bounds and compare rect() and item_rect() with hand-computed rectangles. Keyboard and pointer
 * cases feed events through handle_event and check the returned EventResult, the click log and
 * is_open(). The remaining tests record drawing into a RecordingScene and read the accessibility
 * tree. Every case builds a fresh fixture, so no highlight or open state carries over between
 * cases.
 */
#include "framework/ui/context_menu.h"

#include <gtest/gtest.h>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/theme.h"

namespace wexo_ui {
namespace {

// A menu of three items that records which one was clicked.
struct MenuFixture {
  // Item indices in click order. The callbacks capture this, so a copied fixture would still
  // record into the original's vector; every test constructs its fixture in place.
  std::vector<std::size_t> clicks;
  // The id passed here comes back as the accessibility node's id.
  ContextMenu menu{"test.menu"};

  MenuFixture() {
    const char* labels[] = {"Increase query height", "Decrease query height",
                            "Reset automatic query height"};
    for (std::size_t index = 0; index < 3; ++index) {
      // The index is captured by value, so each callback records its own position rather than the
      // loop's final value.
      menu.push(labels[index], [this, index] { clicks.push_back(index); });
    }
  }
};

// Builds a key press with a named key and no text.
KeyPress key(NamedKey name) {
  KeyPress press;
  press.key = Key::named(name);
  return press;
}

PointerPress press_at(Point position, PointerButton button = PointerButton::Primary) {
  PointerPress press;
  press.position = position;
  press.button = button;
  return press;
}

PointerMove move_to(Point position) {
  PointerMove move;
  move.position = position;
  return move;
}

// Height of three items with their padding: 6 + 3 x 30 + 6.
constexpr double kMenuHeight = 102;

TEST(ContextMenuTest, PlacesItselfAgainstTheAnchorInsideTheBounds) {
  struct Case {
    const char* name;
    Rect anchor;
    Rect bounds;
    Rect expected;
  };
  // The menu is 240 wide, centred on the anchor and placed 4 below it: for an anchor centred at
  // 400 the menu spans 280 to 520, and its top is 210 + 4 = 214. Without room below, it sits 4
  // above the anchor (540 - 4 = 536). When neither side fits it is pinned to the bottom of the
  // bounds. Bounds shorter than 102 pin it to their top. Bounds narrower than 240 narrow the menu
  // to the bounds.
  const Case cases[] = {
      {"below, centred", {100, 200, 700, 210}, {0, 0, 800, 600}, {280, 214, 520, 214 + kMenuHeight}},
      {"above when no room below", {100, 540, 700, 550}, {0, 0, 800, 600},
       {280, 536 - kMenuHeight, 520, 536}},
      {"pushed inside on the left", {0, 100, 20, 110}, {0, 0, 800, 600},
       {0, 114, 240, 114 + kMenuHeight}},
      {"pushed inside on the right", {780, 100, 800, 110}, {0, 0, 800, 600},
       {560, 114, 800, 114 + kMenuHeight}},
      {"neither fits: bottom of the bounds", {0, 20, 800, 80}, {0, 0, 800, 150},
       {280, 150 - kMenuHeight, 520, 150}},
      {"bounds shorter than the menu: top of the bounds", {0, 20, 800, 40}, {0, 10, 800, 90},
       {280, 10, 520, 10 + kMenuHeight}},
      {"bounds narrower than the menu", {0, 20, 100, 30}, {10, 0, 110, 600},
       {10, 34, 110, 34 + kMenuHeight}},
  };
  for (const Case& test_case : cases) {
    MenuFixture fixture;
    fixture.menu.open_anchored(test_case.anchor, test_case.bounds);
    EXPECT_EQ(fixture.menu.rect(), test_case.expected) << test_case.name;
    // The second item starts after the 6 of top padding and one 30-tall row, so it spans y0 + 36
    // to y0 + 66 across the full width of the menu.
    EXPECT_EQ(fixture.menu.item_rect(1),
              (Rect{test_case.expected.x0, test_case.expected.y0 + 36, test_case.expected.x1,
                    test_case.expected.y0 + 66}))
        << test_case.name;
  }
}

TEST(ContextMenuTest, ReanchorMovesAnOpenMenuAndKeepsItsHighlight) {
  MenuFixture fixture;
  ContextMenu& menu = fixture.menu;
  // On a closed menu reanchor changes nothing: the rect stays empty and no item has a rect.
  menu.reanchor({0, 0, 100, 10}, {0, 0, 800, 600});
  EXPECT_FALSE(menu.is_open()) << "reanchor never opens";
  EXPECT_EQ(menu.rect(), Rect{});
  EXPECT_EQ(menu.item_rect(0), std::nullopt);

  menu.open_anchored({100, 200, 700, 210}, {0, 0, 800, 600});
  EXPECT_EQ(menu.highlighted(), std::nullopt);
  // Opening leaves no highlight. focus_first_action highlights item 0, and Down then moves the
  // highlight to item 1.
  menu.focus_first_action();
  menu.handle_event(key(NamedKey::Down));
  menu.reanchor({100, 300, 700, 310}, {0, 0, 800, 600});
  // The new anchor bottom is 310, so the top is 310 + 4 = 314.
  EXPECT_EQ(menu.rect().y0, 314);
  EXPECT_EQ(menu.highlighted(), 1U);
  // Index 3 is past the last item and has no rect.
  EXPECT_EQ(menu.item_rect(3), std::nullopt);
}

TEST(ContextMenuTest, KeyboardMovesTheHighlightAndClicks) {
  struct Case {
    const char* name;
    std::vector<NamedKey> keys;
    std::vector<std::size_t> clicks;
    bool open_after;
  };
  // Down from the last item wraps to the first and Up from the first wraps to the last. Enter runs
  // the highlighted item and closes the menu; Escape closes without running anything.
  const Case cases[] = {
      {"enter clicks the first action", {NamedKey::Enter}, {0}, false},
      {"down twice", {NamedKey::Down, NamedKey::Down, NamedKey::Enter}, {2}, false},
      {"down wraps", {NamedKey::Down, NamedKey::Down, NamedKey::Down, NamedKey::Enter}, {0}, false},
      {"up wraps", {NamedKey::Up, NamedKey::Enter}, {2}, false},
      {"end then home", {NamedKey::End, NamedKey::Home, NamedKey::Enter}, {0}, false},
      {"escape closes without a click", {NamedKey::Down, NamedKey::Escape}, {}, false},
      {"moving only", {NamedKey::Down}, {}, true},
  };
  for (const Case& test_case : cases) {
    MenuFixture fixture;
    fixture.menu.open_anchored({100, 200, 700, 210}, {0, 0, 800, 600});
    fixture.menu.focus_first_action();
    // Every key in these cases is consumed, including the Enter or Escape that closes the menu.
    for (const NamedKey name : test_case.keys) {
      EXPECT_EQ(fixture.menu.handle_event(key(name)), EventResult::Consumed) << test_case.name;
    }
    EXPECT_EQ(fixture.clicks, test_case.clicks) << test_case.name;
    EXPECT_EQ(fixture.menu.is_open(), test_case.open_after) << test_case.name;
  }

  // Without focus_first_action nothing is highlighted. Enter is still consumed, Left is not a key
  // the menu handles, and once closed the menu ignores every event.
  MenuFixture fixture;
  fixture.menu.open_anchored({100, 200, 700, 210}, {0, 0, 800, 600});
  EXPECT_EQ(fixture.menu.handle_event(key(NamedKey::Enter)), EventResult::Consumed);
  EXPECT_TRUE(fixture.clicks.empty()) << "nothing highlighted, nothing clicked";
  EXPECT_EQ(fixture.menu.handle_event(key(NamedKey::Left)), EventResult::Ignored);
  fixture.menu.close();
  EXPECT_EQ(fixture.menu.handle_event(key(NamedKey::Down)), EventResult::Ignored)
      << "a closed menu handles nothing";
}

TEST(ContextMenuTest, PointerHighlightsClicksAndClosesOutside) {
  const Rect anchor{100, 200, 700, 210};
  const Rect bounds{0, 0, 800, 600};
  // Placement depends only on the anchor and the bounds, so points measured on this probe line up
  // with every fixture opened the same way below.
  MenuFixture probe;
  probe.menu.open_anchored(anchor, bounds);
  const Point on_second = probe.menu.item_rect(1)->center();
  // Two below the top edge lies in the 6-tall top padding: inside the menu but on no item.
  const Point in_padding{probe.menu.rect().center().x, probe.menu.rect().y0 + 2};
  const Point outside{10, 10};

  struct Case {
    const char* name;
    InputEvent event;
    EventResult result;
    std::vector<std::size_t> clicks;
    bool open_after;
  };
  // A press outside closes the menu but returns Ignored, so the press can still reach whatever
  // lies beneath. A pointer move outside neither closes it nor is consumed.
  const Case cases[] = {
      {"press on an item", press_at(on_second), EventResult::Consumed, {1}, false},
      {"secondary press on an item", press_at(on_second, PointerButton::Secondary),
       EventResult::Consumed, {}, true},
      {"press in the padding", press_at(in_padding), EventResult::Consumed, {}, true},
      {"press outside", press_at(outside), EventResult::Ignored, {}, false},
      {"move outside", move_to(outside), EventResult::Ignored, {}, true},
  };
  for (const Case& test_case : cases) {
    MenuFixture fixture;
    fixture.menu.open_anchored(anchor, bounds);
    EXPECT_EQ(fixture.menu.handle_event(test_case.event), test_case.result) << test_case.name;
    EXPECT_EQ(fixture.clicks, test_case.clicks) << test_case.name;
    EXPECT_EQ(fixture.menu.is_open(), test_case.open_after) << test_case.name;
  }

  MenuFixture fixture;
  fixture.menu.open_anchored(anchor, bounds);
  EXPECT_EQ(fixture.menu.handle_event(move_to(on_second)), EventResult::Consumed);
  EXPECT_EQ(fixture.menu.highlighted(), 1U);
  // Inside the menu the cursor is an arrow; outside, nullopt leaves the choice of cursor to
  // others.
  EXPECT_EQ(fixture.menu.cursor_shape(on_second), CursorShape::Arrow);
  EXPECT_EQ(fixture.menu.cursor_shape(outside), std::nullopt);
}

TEST(ContextMenuTest, ClickItemWorksOpenOrClosedAndRejectsUnknownItems) {
  MenuFixture fixture;
  // click_item runs a callback even on a closed menu. An index past the last item returns false
  // and logs nothing.
  EXPECT_TRUE(fixture.menu.click_item(2));
  EXPECT_FALSE(fixture.menu.click_item(3));
  fixture.menu.open_anchored({0, 0, 10, 10}, {0, 0, 800, 600});
  EXPECT_TRUE(fixture.menu.click_item(0));
  // Clicking an item of an open menu also closes it.
  EXPECT_FALSE(fixture.menu.is_open());
  EXPECT_EQ(fixture.clicks, (std::vector<std::size_t>{2, 0}));
}

TEST(ContextMenuTest, PaintsAFloatingPanelWithItsItems) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    MenuFixture fixture;
    RecordingScene scene;
    FixedTextRenderer text;
    DrawContext context{scene, text, theme, {0, 0, 800, 600}};
    fixture.menu.draw(context);
    EXPECT_TRUE(scene.ops().empty()) << "a closed menu paints nothing";

    fixture.menu.open_anchored({100, 200, 700, 210}, {0, 0, 800, 600});
    fixture.menu.focus_first_action();
    fixture.menu.draw(context);
    const Rect menu = fixture.menu.rect();
    RecordingScene shadow;
    // panel_ground is run on a separate scene to learn the panel colour and how many ops come
    // before the panel fill. The menu's panel fill is then expected at that index among its
    // rounded fills.
    const Color ground = chrome::shell::panel_ground(shadow, menu, theme);
    const auto fills = scene.ops_of<RoundedFillOp>();
    const auto& panel = fills.at(shadow.ops().size());
    EXPECT_EQ(panel.rect, menu);
    EXPECT_EQ(panel.color, ground);
    EXPECT_DOUBLE_EQ(panel.cap, 8);
    const auto strokes = scene.ops_of<StrokeRectOp>();
    ASSERT_EQ(strokes.size(), 1U);
    EXPECT_EQ(strokes[0].rect, surface::edge_outline(menu));
    EXPECT_EQ(strokes[0].color, chrome::shell::panel_border(theme));

    const auto& highlight = fills.back();
    // The highlight is the last rounded fill, drawn over the panel: item 0's row inset 4 on each
    // side, in ink at alpha 18.
    EXPECT_EQ(highlight.rect, fixture.menu.item_rect(0)->grown(-4, 0));
    EXPECT_EQ(highlight.color, paint::with_alpha(theme.colors.ink, 18));

    EXPECT_EQ(scene.texts(),
              (std::vector<std::string>{"Increase query height", "Decrease query height",
                                        "Reset automatic query height"}));
    const TextOp* reset = scene.find_text("Reset automatic query height");
    ASSERT_NE(reset, nullptr);
    const Rect row = *fixture.menu.item_rect(2);
    // Labels start 12 in from the row and are centred vertically: the row is 30 tall and a line at
    // size 12.5 is 15, so the label sits 7.5 below the row top.
    EXPECT_EQ(reset->top_left, (Point{row.x0 + 12, row.y0 + (30 - 15) / 2.0}));
    EXPECT_EQ(reset->color, theme.colors.text);
    EXPECT_DOUBLE_EQ(reset->size, 12.5);
  }
}

TEST(ContextMenuTest, AccessibilityListsTheItemsWhileOpen) {
  MenuFixture fixture;
  // A closed menu exposes no node at all.
  EXPECT_FALSE(fixture.menu.accessibility().has_value());
  fixture.menu.open_anchored({100, 200, 700, 210}, {0, 0, 800, 600});
  fixture.menu.focus_first_action();
  const std::optional<AccessNode> node = fixture.menu.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->id, "test.menu");
  EXPECT_EQ(node->role, AccessRole::Menu);
  EXPECT_EQ(node->bounds, fixture.menu.rect());
  ASSERT_EQ(node->children.size(), 3U);
  for (std::size_t index = 0; index < 3; ++index) {
    const AccessNode& item = node->children[index];
    EXPECT_EQ(item.role, AccessRole::MenuItem);
    // Positions are 1-based, and only the highlighted item, item 0 after focus_first_action,
    // reports focus.
    EXPECT_EQ(item.position_in_set, index + 1);
    EXPECT_EQ(item.set_size, 3U);
    EXPECT_EQ(item.bounds, fixture.menu.item_rect(index));
    EXPECT_EQ(item.states.focused, index == 0);
  }
  EXPECT_EQ(node->children[1].label, "Decrease query height");
}

}  // namespace
}  // namespace wexo_ui
