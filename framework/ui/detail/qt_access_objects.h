// The accessible objects the bridge hands to Qt (see qt_accessibility.h).
//
// HostAccessible is the host window: its children are the root node and then the native
// child widgets that are showing and that no node adopts. NodeAccessible is one node of the
// tree, found again by key (access_index.h) in whatever tree the host holds now, so an
// object keeps naming the same control while the tree is rebuilt; once the tree holds no
// node of its key it is invalid. A node that adopts a native widget (AccessNode::native) is
// not wrapped: the widget's own accessible object stands in the tree in its place.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <cstdint>
#include <map>
#include <string>

#include "framework/ui/access_node.h"
#include "framework/ui/detail/access_index.h"

namespace wexo_ui {
class HostWidget;
}

namespace wexo_ui::detail {

class HostAccessible final : public QAccessibleWidget, public QAccessible::ActivationObserver {
 public:
  explicit HostAccessible(HostWidget* host);
  ~HostAccessible() override;

  // Asks the host for a frame when assistive technology arrives.
  void accessibilityActiveChanged(bool active) override;

  HostWidget* host() const;

  QAccessible::Role role() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  // The host's current tree, indexed (rebuilt when the host rebuilt its tree).
  const AccessIndex& index() const;
  // The object standing for the node keyed `key`: its adopted widget's, or a node object
  // made on first use. Null when the tree holds no such node.
  QAccessibleInterface* node_interface(const std::string& key) const;
  // Forgets the node objects whose keys the current tree no longer holds. Only between
  // frames: Qt may hold an object while it answers one query.
  void drop_vanished_nodes();

 private:
  // Native children that are showing and stand for no node, in Qt's child order.
  QList<QWidget*> free_native_children() const;

  mutable AccessIndex index_;
  mutable std::uint64_t indexed_generation_ = 0;
  mutable std::map<std::string, QAccessible::Id> node_ids_;
};

class NodeAccessible final : public QAccessibleInterface,
                             public QAccessibleActionInterface,
                             public QAccessibleTableInterface,
                             public QAccessibleTableCellInterface {
 public:
  NodeAccessible(const HostAccessible* owner, std::string key);

  // True when the node is placed by bounds of its own (not only inside its parent's).
  bool has_bounds() const;

  // ---- QAccessibleInterface -----------------------------------------------------------
  bool isValid() const override { return entry() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text kind, const QString& text) override;
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // ---- QAccessibleActionInterface -----------------------------------------------------
  QStringList actionNames() const override;
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString& name) const override;

  // ---- QAccessibleTableInterface (Table nodes) ----------------------------------------
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override;
  int rowCount() const override;
  QList<int> selectedColumns() const override;
  QList<int> selectedRows() const override;
  bool isColumnSelected(int column) const override;
  bool isRowSelected(int row) const override;
  // Selecting from assistive technology is not offered: the grid's keys select.
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  // ---- QAccessibleTableCellInterface (Cell and ColumnHeader nodes) --------------------
  bool isSelected() const override;
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override;
  int rowIndex() const override;
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override;

 private:
  const IndexedNode* entry() const;
  const AccessNode* node() const;
  // The table node's children that are cells (not headers).
  template <typename Visit>
  void for_each_cell(Visit&& visit) const;
  const AccessNode* header_of(std::uint32_t column) const;

  const HostAccessible* owner_;
  QPointer<HostWidget> host_;
  std::string key_;
};

// The Qt role a node's role is shown with.
QAccessible::Role to_qt_role(AccessRole role);

// The child of `parent` that holds the screen point (x, y), topmost first; null for none.
QAccessibleInterface* topmost_child_at(const QAccessibleInterface& parent, int x, int y);
// The index of `child` among `parent`'s children, or -1.
int index_of_child(const QAccessibleInterface& parent, const QAccessibleInterface* child);

}  // namespace wexo_ui::detail
