/*
 * Tests layout resolution, default widget measuring, accessibility node trees, and the diff
 * between two accessibility trees. LayoutTree cases build a small tree, compute it for 800×600 and
 * compare each node's relative and absolute place. AccessNode cases build trees with with_children
 * and search them with find. access_changes cases edit a fresh copy of sample_window and expect
 * exactly the listed changes, in order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ui/access_changes.h"
#include "framework/ui/access_node.h"
#include "framework/ui/layout.h"
#include "framework/ui/widget.h"

namespace wexo_ui {
namespace {

TEST(LayoutTreeTest, ResolvesPercentAndPixelsAndStacksChildren) {
  LayoutTree tree;
  const NodeId header = tree.add(Dimension::percent(100), Dimension::pixels(40));
  const NodeId inner = tree.add(Dimension::pixels(30), Dimension::percent(10));
  // `inner` is a child of `body`, so its percentages are measured against body's size.
  const NodeId body = tree.add(Dimension::percent(50), Dimension::percent(50), {inner});
  const NodeId root = tree.add(Dimension::percent(100), Dimension::percent(100), {header, body});
  // Resolves every node for an 800×600 root. The children stack from top to bottom.
  tree.compute(root, {800, 600});

  struct Case {
    NodeId node;
    Point position;
    Size size;
    Point absolute;
  };
  const Case cases[] = {
      {root, {0, 0}, {800, 600}, {0, 0}},
      {header, {0, 0}, {800, 40}, {0, 0}},
      {body, {0, 40}, {400, 300}, {0, 40}},  // below the header, half of the root
      {inner, {0, 0}, {30, 30}, {0, 40}},    // 10 % of its parent, not of the root
  };
  for (const Case& test_case : cases) {
    const NodeLayout layout = tree.layout(test_case.node);
    EXPECT_EQ(layout.position, test_case.position) << test_case.node.index;
    EXPECT_EQ(layout.size, test_case.size) << test_case.node.index;
    EXPECT_EQ(tree.absolute_position(test_case.node), test_case.absolute) << test_case.node.index;
  }
  // Children come back in the order they were given.
  EXPECT_EQ(tree.children(root), (std::vector<NodeId>{header, body}));
}

TEST(WidgetTest, DefaultMeasureUsesKnownThenDefiniteLengths) {
  const Widget widget;
  struct Case {
    MeasureRequest request;
    Size expected;
  };
  // A known length wins. Otherwise a definite available space is used, and max-content with
  // nothing known gives 0. So 120 and max-content give 120×0.
  const Case cases[] = {
      {{std::nullopt, std::nullopt, AvailableSpace::definite(300), AvailableSpace::definite(200)},
       {300, 200}},
      {{120.0, std::nullopt, AvailableSpace::definite(300), AvailableSpace::max_content()},
       {120, 0}},
      {{std::nullopt, 50.0, AvailableSpace::max_content(), AvailableSpace::definite(200)}, {0, 50}},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(widget.measure(test_case.request), test_case.expected);
  }
}

TEST(AccessNodeTest, WithChildrenBuildsTreesAndFindSearchesDepthFirst) {
  AccessNode run = AccessNode("db.query.run", AccessRole::Button).with_label("Run query");
  run.states.action_target = true;
  const AccessNode root =
      AccessNode("", AccessRole::Application)
          .with_label("App")
          .with_children({AccessNode("toolbar", AccessRole::Toolbar).with_children({run}),
                          AccessNode("status", AccessRole::Status).with_value("ready")})
          .with_children({AccessNode("late", AccessRole::Region)});

  // The first with_children gives two children and the second appends one more instead of
  // replacing them.
  ASSERT_EQ(root.children.size(), 3U);  // a second with_children appends
  EXPECT_EQ(root.children[2].id, "late");
  // The run button sits two levels down under the toolbar, so the search has to descend.
  const AccessNode* found = root.find("db.query.run");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->label, "Run query");
  EXPECT_TRUE(found->states.action_target);
  EXPECT_EQ(static_cast<int>(found->role), 17);
  EXPECT_EQ(root.find("status")->value, "ready");
  // An id that is not in the tree gives nullptr.
  EXPECT_EQ(root.find("missing"), nullptr);
}

// A window with a button and a text field; each case edits a copy of it.
AccessNode sample_window() {
  // The button is children[0] and the field is children[1]. The expected paths below use these
  // indices.
  AccessNode button = AccessNode("save", AccessRole::Button).with_label("Save");
  AccessNode field = AccessNode("name", AccessRole::TextField).with_value("orders");
  field.states.focusable = true;
  return AccessNode("", AccessRole::Application).with_children({button, field});
}

TEST(AccessChangesTest, ReportsWhatAssistiveTechnologyMustBeToldAndNothingElse) {
  using Kind = AccessChangeKind;
  AccessStates focus_flipped;
  focus_flipped.focused = true;
  AccessStates checked_flipped;
  checked_flipped.checked = true;
  AccessStates selected_flipped;
  selected_flipped.selected = true;
  struct Case {
    std::string name;
    std::function<void(AccessNode&)> edit;
    std::vector<AccessChange> expected;
  };
  // Each change holds the kind, the node id, the index path from the root and, for States, only
  // the flags that flipped. Changes to the same node come in the listed order.
  const std::vector<Case> cases = {
      {"nothing changed", [](AccessNode&) {}, {}},
      {"typing changes the value",
       [](AccessNode& window) { window.children[1].value = "orders2"; },
       {{Kind::Value, "name", {1}, {}}}},
      {"focus moves to the field",
       [](AccessNode& window) { window.children[1].states.focused = true; },
       {{Kind::States, "name", {1}, focus_flipped}, {Kind::Focus, "name", {1}, {}}}},
      {"a renamed and checked button",
       [](AccessNode& window) {
         window.children[0].label = "Save all";
         window.children[0].states.checked = true;
       },
       {{Kind::Name, "save", {0}, {}}, {Kind::States, "save", {0}, checked_flipped}}},
      {"an item is chosen",
       [](AccessNode& window) { window.children[0].states.selected = true; },
       {{Kind::States, "save", {0}, selected_flipped}}},
      {"a node appears: its parent's children changed, the new node is not compared",
       [](AccessNode& window) {
         window.children.push_back(AccessNode("status", AccessRole::Status).with_label("Ready"));
       },
       {{Kind::Children, "", {}, {}}}},
      {"reordered nodes keep their identity and are found at their new place",
       [](AccessNode& window) {
         std::swap(window.children[0], window.children[1]);
         window.children[0].value = "items";
       },
       {{Kind::Children, "", {}, {}}, {Kind::Value, "name", {0}, {}}}},
  };
  for (const Case& test_case : cases) {
    AccessNode after = sample_window();
    test_case.edit(after);
    // Builds a fresh window for both sides, so no case sees another case's edits.
    EXPECT_EQ(access_changes(sample_window(), after), test_case.expected) << test_case.name;
  }
}

TEST(AccessChangesTest, FocusIsTheDeepestFocusedNodeAndIsToldOnlyWhenItMoves) {
  AccessNode before = sample_window();
  // Both the root and the field are focused. Focus belongs to the deepest focused node, which is
  // the field.
  before.states.focused = true;  // a container that marks itself focused too
  before.children[1].states.focused = true;
  AccessNode after = before;
  after.children[1].value = "x";
  // Only the value changed and the field still holds focus, so no Focus change may appear.
  for (const AccessChange& change : access_changes(before, after)) {
    EXPECT_NE(change.kind, AccessChangeKind::Focus) << "the field kept the focus";
  }
  after.children[1].states.focused = false;
  after.children[0].states.focused = true;
  const std::vector<AccessChange> moved = access_changes(before, after);
  ASSERT_FALSE(moved.empty());
  // Focus moved to the button, so the last change names "save".
  EXPECT_EQ(moved.back().kind, AccessChangeKind::Focus);
  EXPECT_EQ(moved.back().id, "save");
}

}  // namespace
}  // namespace wexo_ui
