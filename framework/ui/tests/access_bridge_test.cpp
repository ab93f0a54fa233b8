// The host's accessibility tree as Qt's accessibility layer (and so AT-SPI) sees it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "test_application.h"

namespace wexo_ui {
namespace {

// A root with a toolbar, a native field adopted by a node, a hidden native child no node
// adopts, and a 2-column table of 3 rows of which rows 1 and 2 are on screen.
class TreeRoot final : public Widget {
 public:
  // The native QLineEdit that SetUp creates as a child of the host. The input node adopts it
  // through `native`, so the bridge exposes the widget's own accessible object in that node's
  // place.
  QLineEdit* field = nullptr;
  // When true, accessibility() puts an "extra" button first among the root's children, which moves
  // toolbar, input and table one index down. The last test uses this to check that existing
  // objects follow their nodes.
  bool extra_button = false;  // a node inserted before the others

  // The tree is built anew on every call, always with the same ids. The index paths and the hit
  // points used in the tests depend on the child order and bounds set here. Header and cell nodes
  // get no bounds.
  std::optional<AccessNode> accessibility() const override {
    AccessNode run = AccessNode("run", AccessRole::Button).with_label("Run query");
    run.bounds = Rect{10, 10, 90, 40};
    run.shortcut = "Control+Enter";
    run.states.action_target = true;
    AccessNode toolbar = AccessNode("toolbar", AccessRole::Toolbar).with_label("Tools");
    toolbar.bounds = Rect{0, 0, 300, 50};
    toolbar.children.push_back(std::move(run));

    AccessNode input = AccessNode("input", AccessRole::TextField).with_label("Name");
    input.native = field;
    input.bounds = Rect{0, 60, 300, 90};

    AccessNode table = AccessNode("grid", AccessRole::Table).with_label("Results")
                           .with_description("3 rows");
    table.bounds = Rect{0, 100, 300, 200};
    // The table has 3 rows by 2 columns in all, with rows 1..2 and columns 0..1 on screen. Cell
    // nodes exist only for rows 1 and 2, so the bridge must report the full row count while cellAt
    // finds nothing for row 0.
    table.table = AccessTable{3, 2, AccessCellRange{1, 2, 0, 1}};
    for (std::uint32_t column = 0; column < 2; ++column) {
      AccessNode header = AccessNode("h" + std::to_string(column), AccessRole::ColumnHeader)
                              .with_label(column == 0 ? "id" : "name");
      header.cell = AccessCell{0, column};
      table.children.push_back(std::move(header));
    }
    for (std::uint32_t row = 1; row < 3; ++row) {
      for (std::uint32_t column = 0; column < 2; ++column) {
        AccessNode cell = AccessNode("c" + std::to_string(row) + std::to_string(column), AccessRole::Cell)
                              .with_label("r" + std::to_string(row) + "c" + std::to_string(column));
        cell.cell = AccessCell{row, column};
        // Every cell node is selected. The table therefore reports rows 1 and 2 as selected and 4
        // selected cells, but no whole column, because row 0 has no selected cells.
        cell.states.selected = true;
        table.children.push_back(std::move(cell));
      }
    }
    std::vector<AccessNode> children;
    if (extra_button) {
      children.push_back(AccessNode("extra", AccessRole::Button).with_label("Extra"));
    }
    children.push_back(std::move(toolbar));
    children.push_back(std::move(input));
    children.push_back(std::move(table));
    // The node's role is Application with an empty id. The first test expects the bridge to report
    // it as Pane instead, since the window object already stands for the application.
    AccessNode root = AccessNode("", AccessRole::Application).with_label("Workspace")
                          .with_children(std::move(children));
    root.bounds = Rect{0, 0, 320, 220};
    return root;
  }
};

class AccessBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::test_application();
    auto root = std::make_unique<TreeRoot>();
    probe = root.get();
    host = std::make_unique<HostWidget>(std::move(root), Theme::light(),
                                        HostOptions{.follow_desktop_theme = false});
    // The object name differs from the label "Name" on purpose: the first test checks that the
    // accessible name comes from the adopting node's label.
    probe->field = new QLineEdit(host.get());
    probe->field->setObjectName("internal-field-name");
    probe->field->setGeometry(0, 60, 300, 30);
    // A native child that no node adopts. It starts hidden so the window reports the root alone;
    // the first test later shows it to see it appear as a second child.
    hidden = new QLineEdit(host.get());
    hidden->hide();
    host->resize(320, 220);
    host->show();
    // settle lets the host lay out and build the accessibility tree before any interface is
    // queried.
    ASSERT_TRUE(testing::settle(*host));
    window = QAccessible::queryAccessibleInterface(host.get());
    ASSERT_NE(window, nullptr);
  }

  // Follows child indexes from `from`, so {0, 0, 0} from the window reaches root, then toolbar,
  // then "run". A missing step yields null for the rest of the path instead of dereferencing null.
  QAccessibleInterface* node(QAccessibleInterface* from, std::vector<int> path) {
    for (const int index : path) {
      from = from != nullptr ? from->child(index) : nullptr;
    }
    return from;
  }
  // Accessibility rects and childAt work in screen coordinates, so host-local points go through
  // mapToGlobal first.
  QPoint global(int x, int y) const { return host->mapToGlobal(QPoint(x, y)); }

  TreeRoot* probe = nullptr;
  QLineEdit* hidden = nullptr;
  std::unique_ptr<HostWidget> host;
  QAccessibleInterface* window = nullptr;
};

TEST_F(AccessBridgeTest, TheWindowHoldsTheTreeOnceAndNothingHidden) {
  ASSERT_EQ(window->childCount(), 1) << "the root only: the field is adopted, the hidden child out";
  QAccessibleInterface* root = window->child(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->role(), QAccessible::Pane) << "never Application: the window would hold itself";
  EXPECT_EQ(root->parent(), window);
  QAccessibleInterface* field = node(root, {1});
  EXPECT_EQ(field, QAccessible::queryAccessibleInterface(probe->field)) << "the widget's own object";
  EXPECT_EQ(field->text(QAccessible::Name).toStdString(), "Name") << "named by its label";
  EXPECT_NE(field->textInterface(), nullptr);
  EXPECT_EQ(root->indexOfChild(field), 1);

  probe->field->hide();
  hidden->show();
  EXPECT_EQ(window->childCount(), 2) << "a showing child no node adopts is still reachable";
  EXPECT_EQ(window->child(1), QAccessible::queryAccessibleInterface(hidden));
}

TEST_F(AccessBridgeTest, EveryNodeHasItsBoundsAndHitTestingFindsTheDeepest) {
  QAccessibleInterface* run = node(window, {0, 0, 0});
  ASSERT_NE(run, nullptr);
  // Rect{10, 10, 90, 40} holds two corners, which gives an 80×30 QRect at (10, 10).
  EXPECT_EQ(run->rect(), QRect(global(10, 10), QSize(80, 30)));
  struct Case {
    QPoint at;
    std::string expected;
  };
  for (const Case& test_case : std::vector<Case>{{global(50, 20), "Run query"},
                                                  {global(200, 20), "Tools"},
                                                  {global(150, 150), "Results"}}) {
    // Descends through childAt until no child contains the point. (50, 20) ends at "run" inside
    // the toolbar, (200, 20) stops at the toolbar because it is outside "run", and (150, 150)
    // stops at the table because its cells have no bounds.
    QAccessibleInterface* hit = window;
    while (QAccessibleInterface* deeper = hit->childAt(test_case.at.x(), test_case.at.y())) {
      hit = deeper;
    }
    EXPECT_EQ(hit->text(QAccessible::Name).toStdString(), test_case.expected);
  }
  QAccessibleActionInterface* actions = run->actionInterface();
  ASSERT_NE(actions, nullptr);
  // The node's "Control+Enter" shortcut reaches Qt in the key-binding notation used by AT-SPI.
  EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
            QStringList{"<Control>Return"});
}

TEST_F(AccessBridgeTest, ATableAnswersForItsRowsColumnsCellsAndSelection) {
  QAccessibleInterface* grid = node(window, {0, 2});
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->role(), QAccessible::Table);
  QAccessibleTableInterface* table = grid->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 3) << "the whole table, not only the rows on screen";
  EXPECT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->columnDescription(1).toStdString(), "name");
  EXPECT_EQ(table->cellAt(0, 0), nullptr) << "row 0 is not on screen";
  QAccessibleInterface* cell = table->cellAt(2, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), "r2c1");
  QAccessibleTableCellInterface* place = cell->tableCellInterface();
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->rowIndex(), 2);
  EXPECT_EQ(place->columnIndex(), 1);
  EXPECT_EQ(place->table(), grid);
  ASSERT_EQ(place->columnHeaderCells().size(), 1);
  EXPECT_EQ(place->columnHeaderCells().front()->text(QAccessible::Name).toStdString(), "name");
  EXPECT_EQ(table->selectedRows(), (QList<int>{1, 2}));
  EXPECT_TRUE(table->selectedColumns().isEmpty()) << "row 0 is not selected";
  EXPECT_EQ(table->selectedCellCount(), 4);
  EXPECT_EQ(grid->text(QAccessible::Description).toStdString(), "3 rows");
}

TEST_F(AccessBridgeTest, AnObjectKeepsItsNodeWhenTheTreeChangesAroundIt) {
  QAccessibleInterface* run = node(window, {0, 0, 0});
  QAccessibleInterface* table = node(window, {0, 2});
  // Rebuilding with the extra button must hand back the very same interface pointers one index
  // further down. Removing it again returns them to their old paths.
  probe->extra_button = true;
  host->request_frame();
  ASSERT_TRUE(testing::settle(*host));
  EXPECT_EQ(node(window, {0, 1, 0}), run) << "the same object, now one place further down";
  EXPECT_EQ(run->text(QAccessible::Name).toStdString(), "Run query");
  EXPECT_EQ(node(window, {0, 3}), table);
  probe->extra_button = false;
  host->request_frame();
  ASSERT_TRUE(testing::settle(*host));
  EXPECT_EQ(node(window, {0, 0, 0}), run);
}

}  // namespace
}  // namespace wexo_ui
