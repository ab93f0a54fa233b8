/*
 * Tests EmptyState, a panel that paints a title, a wrapped explanation and one button, and records
 * the button's request id when the button is activated. Painting goes into a RecordingScene with
 * FixedTextRenderer, whose fixed advances and line heights make positions exact numbers. Event
 * tests check the EventResult of the last event and that take_request hands out the id only once.
 * Every test that reads button_rect or sends events paints the panel first. The last tests cover
 * the accessibility node, semantic actions and placement through a LayoutTree.
 */
#include "framework/ui/empty_state.h"

#include <gtest/gtest.h>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"

namespace wexo_ui {
namespace {

// The arguments are, in order, the title, the explanation, the button label and the request id
// reported on activation.
EmptyState make_panel() {
  return EmptyState("No connection yet",
                    "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and "
                    "run queries.",
                    "New connection", "db.new-connection");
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

// Keys carry their text as well, since space arrives as a character key with " " as its text.
KeyPress key(Key pressed, std::string text) {
  KeyPress press;
  press.key = pressed;
  press.text = std::move(text);
  return press;
}

// The renderer lives only for this draw; the returned scene keeps just the recorded ops.
RecordingScene paint(EmptyState& panel, const Theme& theme = Theme::light()) {
  RecordingScene scene;
  FixedTextRenderer text;
  DrawContext context{scene, text, theme, {0, 0, 1280, 800}};
  panel.draw(context);
  return scene;
}

TEST(EmptyStateTest, PaintsItsTextsCentredInItsRect) {
  EmptyState panel = make_panel();
  panel.set_rect({268, 38, 1280, 800});
  const RecordingScene scene = paint(panel);
  // With the rect spanning 268 to 1280, the horizontal centre is 774.
  const double center_x = (268 + 1280) / 2.0;

  // The explanation wraps within 420 (at size 13, 64 code points per line at most).
  EXPECT_EQ(scene.texts(),
            (std::vector<std::string>{
                "No connection yet",
                "Connect to a PostgreSQL, MySQL or SQLite database to browse its",
                "schema and run queries.", "New connection"}));
  const Theme theme = Theme::light();
  const TextOp* title = scene.find_text("No connection yet");
  ASSERT_NE(title, nullptr);
  EXPECT_DOUBLE_EQ(title->size, 18);
  EXPECT_EQ(title->color, theme.colors.text);
  // The title has 17 code points at 9 each (size 18), so it is 153 wide and starts 76.5 left of
  // the centre, at 697.5.
  EXPECT_DOUBLE_EQ(title->top_left.x + 17 * 9 / 2.0, center_x);
  for (const TextOp& line : scene.ops_of<TextOp>()) {
    const double width = FixedTextRenderer().measure(line.text, line.size).width;
    // The button label is skipped here; its centring shows in the button rect checked below.
    if (line.text != "New connection") {
      EXPECT_DOUBLE_EQ(line.top_left.x + width / 2, center_x) << line.text;
    }
  }
  EXPECT_EQ(scene.find_text("schema and run queries.")->color, theme.colors.text_muted);

  // The block (title 21.6 + 8, two lines of 15.6, 20, button 34) is centred vertically.
  const double block = 21.6 + 8 + 2 * 15.6 + 20 + 34;
  // The block is 114.8 tall and the rect is 800 - 38 = 762 tall, so the title top is 38 + 323.6 =
  // 361.6 and the button bottom is 361.6 + 114.8 = 476.4.
  EXPECT_DOUBLE_EQ(title->top_left.y, 38 + (762 - block) / 2);
  const Rect button = panel.button_rect();
  EXPECT_DOUBLE_EQ(button.center().x, center_x);
  EXPECT_DOUBLE_EQ(button.y1, 38 + (762 - block) / 2 + block);
  EXPECT_DOUBLE_EQ(button.width(), 140) << "label 87.5 + 40 is below the minimum";
  const auto fills = scene.ops_of<RoundedFillOp>();
  // The only rounded fill is the button; the panel paints no ground of its own.
  ASSERT_EQ(fills.size(), 1U);
  EXPECT_EQ(fills[0].rect, button);
  EXPECT_EQ(fills[0].color, theme.colors.accent);
}

TEST(EmptyStateTest, ANarrowRectKeepsEverythingInside) {
  EmptyState panel = make_panel();
  panel.set_rect({0, 0, 160, 300});
  const RecordingScene scene = paint(panel);
  // At a width of 160 every line must be wrapped and placed so it starts at or after 0 and ends by
  // 160.
  for (const TextOp& line : scene.ops_of<TextOp>()) {
    const double width = FixedTextRenderer().measure(line.text, line.size).width;
    EXPECT_GE(line.top_left.x, 0) << line.text;
    EXPECT_LE(line.top_left.x + width, 160) << line.text;
  }
  EXPECT_GE(panel.button_rect().x0, 0);
  EXPECT_LE(panel.button_rect().x1, 160);
}

TEST(EmptyStateTest, ButtonActivationRecordsOneRequest) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    bool requested;
    EventResult last_result;
  };
  EmptyState probe = make_panel();
  probe.set_rect({0, 0, 800, 600});
  paint(probe);
  const Point inside = probe.button_rect().center();
  const Point outside{10, 10};
  const KeyPress tab = key(Key::named(NamedKey::Tab), "\t");
  const KeyPress enter = key(Key::named(NamedKey::Enter), "\r");
  const KeyPress space = key(Key::character_key(' '), " ");
  const Case cases[] = {
      {"press on the button", {press_at(inside)}, true, EventResult::Consumed},
      {"secondary press", {press_at(inside, PointerButton::Secondary)}, false,
       EventResult::Ignored},
      {"press elsewhere", {press_at(outside)}, false, EventResult::Ignored},
      {"enter without focus", {enter}, false, EventResult::Ignored},
      {"tab then enter", {tab, enter}, true, EventResult::Consumed},
      {"tab then space", {tab, space}, true, EventResult::Consumed},
      {"tab twice passes focus on", {tab, tab, enter}, false, EventResult::Ignored},
      {"press elsewhere drops focus", {tab, press_at(outside), enter}, false,
       EventResult::Ignored},
      {"moving over it", {move_to(inside)}, false, EventResult::Ignored},
  };
  for (const Case& test_case : cases) {
    EmptyState panel = make_panel();
    panel.set_rect({0, 0, 800, 600});
    paint(panel);
    EventResult result = EventResult::Ignored;
    // Only the result of the last event in each sequence is checked.
    for (const InputEvent& event : test_case.events) {
      result = panel.handle_event(event);
    }
    EXPECT_EQ(result, test_case.last_result) << test_case.name;
    const std::optional<std::string> request = panel.take_request();
    EXPECT_EQ(request.has_value(), test_case.requested) << test_case.name;
    if (request.has_value()) {
      EXPECT_EQ(*request, "db.new-connection");
    }
    // take_request clears the request, so a second call in a row returns nothing.
    EXPECT_FALSE(panel.take_request().has_value()) << test_case.name << ": taken once";
  }
}

TEST(EmptyStateTest, HoverAndFocusShowOnTheButton) {
  EmptyState panel = make_panel();
  panel.set_rect({0, 0, 800, 600});
  paint(panel);
  panel.handle_event(move_to(panel.button_rect().center()));
  // Hover comes from a pointer move over the button; focus is set directly.
  panel.set_focused(true);
  const RecordingScene scene = paint(panel);
  const Theme theme = Theme::light();
  // Hover changes the button fill from accent to accent_hover, and focus adds the single stroke of
  // the ring.
  EXPECT_EQ(scene.ops_of<RoundedFillOp>().at(0).color, theme.colors.accent_hover);
  EXPECT_EQ(scene.ops_of<StrokeRectOp>().size(), 1U) << "focus ring";
  EXPECT_EQ(panel.cursor_shape(panel.button_rect().center()), CursorShape::PointingHand);
  EXPECT_EQ(panel.cursor_shape({1, 1}), std::nullopt);
}

TEST(EmptyStateTest, AccessibilityDescribesThePanelAndInvokesTheButton) {
  EmptyState panel = make_panel();
  panel.set_rect({0, 0, 800, 600});
  paint(panel);
  const std::optional<AccessNode> node = panel.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, AccessRole::Group);
  EXPECT_EQ(node->label, "No connection yet");
  // The node is a group labelled by the title and described by the explanation, with the button as
  // its only child; the button's id is the request id.
  EXPECT_EQ(node->description, panel.text());
  EXPECT_EQ(node->bounds, (Rect{0, 0, 800, 600}));
  ASSERT_EQ(node->children.size(), 1U);
  const AccessNode& button = node->children[0];
  EXPECT_EQ(button.id, "db.new-connection");
  EXPECT_EQ(button.role, AccessRole::Button);
  EXPECT_EQ(button.label, "New connection");
  EXPECT_TRUE(button.states.action_target);
  EXPECT_TRUE(button.states.focusable);
  EXPECT_FALSE(button.states.focused);
  EXPECT_EQ(button.bounds, panel.button_rect());

  // Actions are matched by id, so an unknown id returns false.
  EXPECT_FALSE(panel.perform_semantic_action("db.other", std::monostate{}));
  // A focus request focuses the button without recording a request, while a plain action and
  // Activate each record one. Increment is not supported and returns false.
  EXPECT_TRUE(panel.perform_semantic_action("db.new-connection", FocusRequest{}));
  EXPECT_TRUE(panel.focused());
  EXPECT_FALSE(panel.take_request().has_value()) << "focusing does not press";
  EXPECT_TRUE(panel.accessibility()->children[0].states.focused);
  EXPECT_TRUE(panel.perform_semantic_action("db.new-connection", std::monostate{}));
  EXPECT_EQ(panel.take_request(), "db.new-connection");
  EXPECT_TRUE(panel.perform_action(AccessAction::Activate));
  EXPECT_EQ(panel.take_request(), "db.new-connection");
  EXPECT_FALSE(panel.perform_action(AccessAction::Increment));
}

TEST(EmptyStateTest, LaysItselfOutInTheSpaceItsParentOffers) {
  EmptyState panel = make_panel();
  LayoutTree tree;
  const NodeId spacer = tree.add(Dimension::percent(100), Dimension::pixels(38));
  const std::optional<NodeId> node = panel.build_layout(tree);
  ASSERT_TRUE(node.has_value());
  // A 38-tall spacer sits above the panel inside a 500 by 400 root.
  const NodeId root = tree.add(Dimension::pixels(500), Dimension::pixels(400), {spacer, *node});
  tree.compute(root, {500, 400});
  panel.apply_layout(tree, {10, 20});
  // The offset (10, 20) plus the spacer's 38 puts the top at 58. The panel's size, 500 by 400,
  // matches the root rather than the space left below the spacer.
  EXPECT_EQ(panel.rect(), (Rect{10, 58, 510, 458}));
}

}  // namespace
}  // namespace wexo_ui
