// The workspace's accessibility tree: what is on screen, where, and under which names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_harness.h"

namespace db_client {
namespace {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;

// Every node of `node`'s subtree, depth first.
void visit(const AccessNode& node, const std::function<void(const AccessNode&)>& each) {
  // Pre-order: a node is visited before its children, and the recursion depth equals the tree's
  // depth.
  each(node);
  for (const AccessNode& child : node.children) {
    visit(child, each);
  }
}

// Every node must carry bounds, and no label may expose an internal id, meaning one starting with
// "db." or the editor's "sql-editor" name.
TEST(AccessibilityTest, EveryNodeOfTheWorkspaceHasItsOwnPlaceAndNoInternalName) {
  auto workspace = testing::sample_workspace();
  const std::optional<AccessNode> tree = workspace->app().accessibility();
  ASSERT_TRUE(tree.has_value());
  visit(*tree, [](const AccessNode& node) {
    EXPECT_TRUE(node.bounds.has_value()) << "no bounds: " << node.id;
    if (node.label) {
      EXPECT_FALSE(node.label->starts_with("db.") || *node.label == "sql-editor") << node.id;
    }
  });
  const AccessNode* run = tree->find("db.query.run");
  ASSERT_NE(run, nullptr);
  // The run button's bounds must match the layout's run rectangle exactly, not just lie somewhere
  // inside the window.
  EXPECT_EQ(run->bounds, workspace->app().layout().run);
  EXPECT_EQ(run->shortcut, "Control+Enter");
  EXPECT_NE(run->bounds, tree->bounds) << "a button is not the whole window";
}

TEST(AccessibilityTest, TheTabPanelHoldsTheShownTabsBodyOnly) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::optional<AccessNode> query = app.accessibility();
  const AccessNode* editor = query->find("db.editor.sql");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->label, "SQL query");
  EXPECT_EQ(editor->role, AccessRole::TextEditor);
  EXPECT_NE(query->find("db.query-toolbar"), nullptr);
  EXPECT_TRUE(query->find("db.tab:query")->states.selected);

  // The table id joins the schema and the table with a NUL byte; it is built with std::string(1,
  // '\0') because a string literal would end at the NUL.
  ASSERT_TRUE(app.perform_semantic_action("db.table:main" + std::string(1, '\0') + "albums",
                                          std::monostate{}));
  ASSERT_TRUE(app.perform_semantic_action("db.tab:data", std::monostate{}));
  // Lets the worker's reply for the opened table arrive and a frame rebuild the tree before it is
  // read.
  workspace->pump();
  const std::optional<AccessNode> data = app.accessibility();
  for (const char* gone : {"db.editor.sql", "db.query-toolbar", "db.query.run", "db.query-results"}) {
    EXPECT_EQ(data->find(gone), nullptr) << gone << " is not on the Data tab";
  }
  EXPECT_TRUE(data->find("db.tab:data")->states.selected);
  EXPECT_FALSE(data->find("db.tab:query")->states.selected);
  const AccessNode* rows = data->find("db.data-results");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->role, AccessRole::Table);
  // value_or("") turns a missing description into a failed find instead of a crash.
  EXPECT_NE(rows->description.value_or("").find("albums"), std::string::npos) << "its caption";
  EXPECT_NE(data->find("db.status"), nullptr) << "the status line stays";
  const AccessNode* albums = data->find("db.table:main" + std::string(1, '\0') + "albums");
  ASSERT_NE(albums, nullptr);
  EXPECT_TRUE(albums->states.selected) << "the opened table is the tree's selected item";
}

TEST(AccessibilityTest, ACollapsedSchemaHoldsNoTables) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  // The main schema starts expanded with its tables as children.
  const AccessNode* main = app.accessibility()->find("db.schema:main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->states.expanded);
  EXPECT_FALSE(main->children.empty());
  // The semantic action on a schema node toggles it, here collapsing it.
  ASSERT_TRUE(app.perform_semantic_action("db.schema:main", std::monostate{}));
  workspace->pump();
  // The new tree is kept in a named optional so the node looked up in it stays valid while it is
  // checked.
  const std::optional<AccessNode> collapsed = app.accessibility();
  main = collapsed->find("db.schema:main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->states.expanded);
  EXPECT_TRUE(main->states.expandable);
  EXPECT_TRUE(main->children.empty()) << "tables of a collapsed schema are not on screen";
}

}  // namespace
}  // namespace db_client
