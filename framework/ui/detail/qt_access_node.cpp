// One node of the host's accessibility tree as a Qt accessible object: texts, role, states,
// bounds, hit-testing, the press action and, for tables and their cells, Qt's table
// interfaces.
#include <QWidget>
#include <algorithm>

#include "framework/ui/detail/qt_access_objects.h"
#include "framework/ui/host.h"

namespace wexo_ui::detail {

namespace {

// An absent text becomes a null QString, which Qt treats as no text.
QString to_qstring(const std::optional<std::string>& text) {
  return text.has_value() ? QString::fromStdString(*text) : QString();
}

// Objects that are not NodeAccessible count as having bounds. A node without bounds of its own
// reports its parent's rect, so it would match every point inside the parent; hit tests must skip
// it.
bool has_own_bounds(QAccessibleInterface& candidate) {
  const auto* node = dynamic_cast<const NodeAccessible*>(&candidate);
  return node == nullptr || node->has_bounds();
}

}  // namespace

// Scans from the last child backwards, so the child drawn on top wins. Returns null when no child
// with bounds of its own contains the point.
QAccessibleInterface* topmost_child_at(const QAccessibleInterface& parent, int x, int y) {
  // Later children are painted over earlier ones (a menu over the panel it opened from). A
  // child placed nowhere of its own is not found by a point: its parent answers for it.
  for (int index = parent.childCount() - 1; index >= 0; --index) {
    QAccessibleInterface* candidate = parent.child(index);
    if (candidate != nullptr && has_own_bounds(*candidate) && candidate->rect().contains(x, y)) {
      return candidate;
    }
  }
  return nullptr;
}

// Compares interface pointers, so a child is found only when parent.child returns that same
// object; -1 when it is not found.
int index_of_child(const QAccessibleInterface& parent, const QAccessibleInterface* child) {
  for (int index = 0; index < parent.childCount(); ++index) {
    if (parent.child(index) == child) {
      return index;
    }
  }
  return -1;
}

namespace {

// A cell counts for the table interfaces only when it gives a row and column. Column headers have
// their own role and are left out.
bool is_cell(const AccessNode& node) {
  return node.role == AccessRole::Cell && node.cell.has_value();
}

// "Control+Enter" in the form AT-SPI key bindings take ("<Control>Return").
QString key_binding(const std::string& shortcut) {
  QString binding;
  // The last '+'-separated part is the key and the rest are modifiers, each wrapped in angle
  // brackets. For example, "Control+Shift+Enter" gives "<Control><Shift>Return". Only Enter is
  // renamed.
  QStringList parts = QString::fromStdString(shortcut).split(u'+');
  const QString key = parts.takeLast();
  for (const QString& modifier : parts) {
    binding += u'<' + modifier + u'>';
  }
  return binding + (key == u"Enter" ? QStringLiteral("Return") : key);
}

}  // namespace

// Several host roles share a Qt role: TextField and TextEditor are both EditableText, TabPanel is
// a Pane, and ToggleButton is a CheckBox. A value outside the switch falls through to NoRole.
QAccessible::Role to_qt_role(AccessRole role) {
  switch (role) {
    case AccessRole::Application:
      // The root of a window's tree: Qt makes an Application object the whole program's
      // root, which would put the window inside itself.
      return QAccessible::Pane;
    case AccessRole::Dialog:
      return QAccessible::Dialog;
    case AccessRole::Group:
      return QAccessible::Grouping;
    case AccessRole::ColumnHeader:
      return QAccessible::ColumnHeader;
    case AccessRole::Toolbar:
      return QAccessible::ToolBar;
    case AccessRole::TabList:
      return QAccessible::PageTabList;
    case AccessRole::Tab:
      return QAccessible::PageTab;
    case AccessRole::TabPanel:
      return QAccessible::Pane;
    case AccessRole::List:
      return QAccessible::List;
    case AccessRole::ListItem:
      return QAccessible::ListItem;
    case AccessRole::Region:
      return QAccessible::Section;
    case AccessRole::Table:
      return QAccessible::Table;
    case AccessRole::Cell:
      return QAccessible::Cell;
    case AccessRole::Tree:
      return QAccessible::Tree;
    case AccessRole::TreeItem:
      return QAccessible::TreeItem;
    case AccessRole::Menu:
      return QAccessible::PopupMenu;
    case AccessRole::MenuItem:
      return QAccessible::MenuItem;
    case AccessRole::Button:
      return QAccessible::Button;
    case AccessRole::ToggleButton:
      return QAccessible::CheckBox;
    case AccessRole::RadioButton:
      return QAccessible::RadioButton;
    case AccessRole::Splitter:
      return QAccessible::Splitter;
    case AccessRole::TextField:
      return QAccessible::EditableText;
    case AccessRole::TextEditor:
      return QAccessible::EditableText;
    case AccessRole::Status:
      return QAccessible::StatusBar;
    case AccessRole::ProgressBar:
      return QAccessible::ProgressBar;
  }
  return QAccessible::NoRole;
}

// host_ is captured once. Each method that needs the host or the index checks it for null and then
// answers as it would for a missing node.
NodeAccessible::NodeAccessible(const HostAccessible* owner, std::string key)
    : owner_(owner), host_(owner->host()), key_(std::move(key)) {}

// Each query looks the node up afresh by key. After a rebuild this object names whatever node now
// has that key, or nothing when the key is gone.
const IndexedNode* NodeAccessible::entry() const {
  return host_ != nullptr ? owner_->index().find(key_) : nullptr;
}

bool NodeAccessible::has_bounds() const {
  const AccessNode* current = node();
  return current != nullptr && current->bounds.has_value();
}

const AccessNode* NodeAccessible::node() const {
  const IndexedNode* found = entry();
  return found != nullptr ? found->node : nullptr;
}

// Null once the host is gone; otherwise the window handle of the host's top-level widget.
QWindow* NodeAccessible::window() const {
  return host_ != nullptr ? host_->window()->windowHandle() : nullptr;
}

// The root entry has no parent key, so its parent is the host widget's own accessible interface.
// Other nodes resolve their parent key through the owner.
QAccessibleInterface* NodeAccessible::parent() const {
  const IndexedNode* found = entry();
  if (found == nullptr) {
    return nullptr;
  }
  if (!found->parent_key.has_value()) {
    return QAccessible::queryAccessibleInterface(host_.data());
  }
  return owner_->node_interface(*found->parent_key);
}

// Out-of-range indexes, negative ones included, give null.
QAccessibleInterface* NodeAccessible::child(int index) const {
  const IndexedNode* found = entry();
  if (found == nullptr || index < 0 || index >= static_cast<int>(found->child_keys.size())) {
    return nullptr;
  }
  return owner_->node_interface(found->child_keys[static_cast<std::size_t>(index)]);
}

int NodeAccessible::childCount() const {
  const IndexedNode* found = entry();
  return found != nullptr ? static_cast<int>(found->child_keys.size()) : 0;
}

int NodeAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return index_of_child(*this, child);
}

QAccessibleInterface* NodeAccessible::childAt(int x, int y) const {
  return topmost_child_at(*this, x, y);
}

// Value is blanked for protected text so a password is not read out; Help carries the node's id.
QString NodeAccessible::text(QAccessible::Text kind) const {
  const AccessNode* current = node();
  if (current == nullptr) {
    return {};
  }
  switch (kind) {
    case QAccessible::Name:
      return to_qstring(current->label);
    case QAccessible::Description:
      return to_qstring(current->description);
    case QAccessible::Value:
      return current->states.protected_text ? QString() : to_qstring(current->value);
    case QAccessible::Help:
      return QString::fromStdString(current->id);
    case QAccessible::Accelerator:
      return to_qstring(current->shortcut);
    default:
      return {};
  }
}

// Text cannot be set from the accessibility side: both arguments are ignored.
void NodeAccessible::setText(QAccessible::Text kind, const QString& text) {
  static_cast<void>(kind);
  static_cast<void>(text);
}

// Bounds are in host widget coordinates and are truncated to integers, then the origin is mapped
// to the screen. In a host at screen (300, 200), bounds (10.7, 20.2)-(110.7, 40.2) give a 100x20
// rect at (310, 220). A node without bounds reports its parent's rect, recursively up to the host.
QRect NodeAccessible::rect() const {
  const AccessNode* current = node();
  if (current != nullptr && current->bounds.has_value() && host_ != nullptr) {
    const Rect& bounds = *current->bounds;
    const QPoint origin =
        host_->mapToGlobal(QPoint(static_cast<int>(bounds.x0), static_cast<int>(bounds.y0)));
    return {origin, QSize(static_cast<int>(bounds.width()), static_cast<int>(bounds.height()))};
  }
  const QAccessibleInterface* up = parent();
  return up != nullptr ? up->rect() : QRect();
}

QAccessible::Role NodeAccessible::role() const {
  const AccessNode* current = node();
  return current != nullptr ? to_qt_role(current->role) : QAccessible::NoRole;
}

// A node gone from the index reports invalid. Checkable and selectable come from the role, not
// from flags, and an expanded node is also reported expandable.
QAccessible::State NodeAccessible::state() const {
  QAccessible::State state;
  const AccessNode* current = node();
  if (current == nullptr) {
    state.invalid = true;
    return state;
  }
  const AccessStates& flags = current->states;
  state.focused = flags.focused;
  state.focusable = flags.focusable;
  state.disabled = flags.disabled;
  state.busy = flags.busy;
  state.passwordEdit = flags.protected_text;
  state.checkable = current->role == AccessRole::ToggleButton ||
                    current->role == AccessRole::RadioButton;
  state.checked = flags.checked;
  state.expandable = flags.expandable || flags.expanded;
  state.expanded = flags.expanded;
  state.selectable = current->role == AccessRole::ListItem || current->role == AccessRole::Tab ||
                     current->role == AccessRole::TreeItem || current->role == AccessRole::Cell;
  state.selected = flags.selected;
  return state;
}

// The action interface is offered for every node, even one with no actions. The table and cell
// interfaces are offered only when the node carries table or cell data.
void* NodeAccessible::interface_cast(QAccessible::InterfaceType type) {
  const AccessNode* current = node();
  switch (type) {
    case QAccessible::ActionInterface:
      return static_cast<QAccessibleActionInterface*>(this);
    case QAccessible::TableInterface:
      return current != nullptr && current->table.has_value()
                 ? static_cast<QAccessibleTableInterface*>(this)
                 : nullptr;
    case QAccessible::TableCellInterface:
      return current != nullptr && current->cell.has_value()
                 ? static_cast<QAccessibleTableCellInterface*>(this)
                 : nullptr;
    default:
      return nullptr;
  }
}

// Press is listed only for action targets. Splitters also get increase, decrease and show-menu,
// which go to the host rather than naming the node.
QStringList NodeAccessible::actionNames() const {
  const AccessNode* current = node();
  if (current == nullptr) {
    return {};
  }
  QStringList names;
  if (current->states.action_target) {
    names << pressAction();
  }
  if (current->role == AccessRole::Splitter) {
    names << increaseAction() << decreaseAction() << showMenuAction();
  }
  return names;
}

// Press on an action target runs the semantic action named by the node's id. Any other press, and
// the splitter actions, go to the host as generic access actions aimed at no particular node.
void NodeAccessible::doAction(const QString& name) {
  const AccessNode* current = node();
  if (current == nullptr || host_ == nullptr) {
    return;
  }
  if (name == pressAction()) {
    if (current->states.action_target) {
      const std::string id = current->id;  // the tree is rebuilt by the action
      host_->perform_semantic_action(id, std::monostate{});
    } else {
      host_->perform_access_action(AccessAction::Activate);
    }
  } else if (name == increaseAction()) {
    host_->perform_access_action(AccessAction::Increment);
  } else if (name == decreaseAction()) {
    host_->perform_access_action(AccessAction::Decrement);
  } else if (name == showMenuAction()) {
    host_->perform_access_action(AccessAction::ShowMenu);
  }
}

// Only the press action has a key binding, built from the node's shortcut.
QStringList NodeAccessible::keyBindingsForAction(const QString& name) const {
  const AccessNode* current = node();
  if (current == nullptr || !current->shortcut.has_value() || name != pressAction()) {
    return {};
  }
  return {key_binding(*current->shortcut)};
}

// ---- Tables --------------------------------------------------------------------------

template <typename Visit>
void NodeAccessible::for_each_cell(Visit&& visit) const {
  // Indexes child_keys in step with the node's children, which holds because the index builds the
  // keys in child order. Only true cells are visited, each with its key.
  const IndexedNode* found = entry();
  if (found == nullptr) {
    return;
  }
  for (std::size_t index = 0; index < found->child_keys.size(); ++index) {
    const AccessNode& child = found->node->children[index];
    if (is_cell(child)) {
      visit(child, found->child_keys[index]);
    }
  }
}

// The first direct child that is a column header with a cell in the given column; null when there
// is none.
const AccessNode* NodeAccessible::header_of(std::uint32_t column) const {
  const AccessNode* current = node();
  if (current == nullptr) {
    return nullptr;
  }
  for (const AccessNode& child : current->children) {
    if (child.role == AccessRole::ColumnHeader && child.cell && child.cell->column == column) {
      return &child;
    }
  }
  return nullptr;
}

// Keeps the first match, so later cells at the same row and column are ignored. Null when no cell
// has both.
QAccessibleInterface* NodeAccessible::cellAt(int row, int column) const {
  QAccessibleInterface* cell = nullptr;
  for_each_cell([&](const AccessNode& child, const std::string& key) {
    if (cell == nullptr && static_cast<int>(child.cell->row) == row &&
        static_cast<int>(child.cell->column) == column) {
      cell = owner_->node_interface(key);
    }
  });
  return cell;
}

// Counts by building the whole list of selected cells.
int NodeAccessible::selectedCellCount() const {
  return static_cast<int>(selectedCells().size());
}

QList<QAccessibleInterface*> NodeAccessible::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  for_each_cell([&](const AccessNode& child, const std::string& key) {
    if (child.states.selected) {
      cells.push_back(owner_->node_interface(key));
    }
  });
  return cells;
}

// A negative column gives an empty description; otherwise the description is the matching header's
// label.
QString NodeAccessible::columnDescription(int column) const {
  const AccessNode* header = column >= 0 ? header_of(static_cast<std::uint32_t>(column)) : nullptr;
  return header != nullptr ? to_qstring(header->label) : QString();
}

// Rows have no labels of their own, so the description is a 1-based number: row 0 is "Row 1".
QString NodeAccessible::rowDescription(int row) const {
  return row >= 0 && row < rowCount() ? QStringLiteral("Row %1").arg(row + 1) : QString();
}

// The count comes from the table data the node declares, not from counting children; it is zero
// for a non-table.
int NodeAccessible::columnCount() const {
  const AccessNode* current = node();
  return current != nullptr && current->table ? static_cast<int>(current->table->columns) : 0;
}

int NodeAccessible::rowCount() const {
  const AccessNode* current = node();
  return current != nullptr && current->table ? static_cast<int>(current->table->rows) : 0;
}

// Tests each column from 0 to columnCount, so the result follows isColumnSelected.
QList<int> NodeAccessible::selectedColumns() const {
  QList<int> columns;
  for (int column = 0; column < columnCount(); ++column) {
    if (isColumnSelected(column)) {
      columns.push_back(column);
    }
  }
  return columns;
}

// Only rows inside the selection range can be selected, so the loop walks that range. Each row
// must still span every column to be listed.
QList<int> NodeAccessible::selectedRows() const {
  QList<int> rows;
  const AccessNode* current = node();
  if (current == nullptr || !current->table || !current->table->selection) {
    return rows;
  }
  const AccessCellRange& range = *current->table->selection;
  for (std::uint32_t row = range.first_row; row <= range.last_row; ++row) {
    if (isRowSelected(static_cast<int>(row))) {
      rows.push_back(static_cast<int>(row));
    }
  }
  return rows;
}

// A column is selected only when the range covers all rows: it must start at row 0 and end at or
// past the last row. In a 5-row table, rows 0-4 with columns 1-2 select columns 1 and 2, while
// rows 1-4 select no column.
bool NodeAccessible::isColumnSelected(int column) const {
  const AccessNode* current = node();
  if (current == nullptr || !current->table || !current->table->selection || column < 0) {
    return false;
  }
  const AccessCellRange& range = *current->table->selection;
  const auto at = static_cast<std::uint32_t>(column);
  return current->table->rows > 0 && range.first_row == 0 &&
         range.last_row + 1 >= current->table->rows && at >= range.first_column &&
         at <= range.last_column;
}

// The same test for rows: the range must cover every column, from column 0 to at least the last
// one.
bool NodeAccessible::isRowSelected(int row) const {
  const AccessNode* current = node();
  if (current == nullptr || !current->table || !current->table->selection || row < 0) {
    return false;
  }
  const AccessCellRange& range = *current->table->selection;
  const auto at = static_cast<std::uint32_t>(row);
  return current->table->columns > 0 && range.first_column == 0 &&
         range.last_column + 1 >= current->table->columns && at >= range.first_row &&
         at <= range.last_row;
}

bool NodeAccessible::isSelected() const {
  const AccessNode* current = node();
  return current != nullptr && current->states.selected;
}

// The cell's parent is taken to be its table. Returns the first column header among the parent's
// children in the cell's column, or an empty list.
QList<QAccessibleInterface*> NodeAccessible::columnHeaderCells() const {
  const AccessNode* current = node();
  const IndexedNode* found = entry();
  if (current == nullptr || !current->cell || !found->parent_key) {
    return {};
  }
  const IndexedNode* table_entry = owner_->index().find(*found->parent_key);
  for (std::size_t index = 0; index < table_entry->child_keys.size(); ++index) {
    const AccessNode& sibling = table_entry->node->children[index];
    if (sibling.role == AccessRole::ColumnHeader && sibling.cell &&
        sibling.cell->column == current->cell->column) {
      return {owner_->node_interface(table_entry->child_keys[index])};
    }
  }
  return {};
}

// -1 marks a node without cell data.
int NodeAccessible::columnIndex() const {
  const AccessNode* current = node();
  return current != nullptr && current->cell ? static_cast<int>(current->cell->column) : -1;
}

int NodeAccessible::rowIndex() const {
  const AccessNode* current = node();
  return current != nullptr && current->cell ? static_cast<int>(current->cell->row) : -1;
}

// The table of a cell is its direct parent node.
QAccessibleInterface* NodeAccessible::table() const {
  return parent();
}

}  // namespace wexo_ui::detail
