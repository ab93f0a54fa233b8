// The accessibility description of a widget: a tree of nodes with stable ids, roles,
// texts and flags. The host exposes it to assistive technology.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ui/geometry.h"

class QWidget;

namespace wexo_ui {

// Roles with stable numeric codes (applications refer to them by code).
enum class AccessRole : std::uint8_t {
  Application = 0,
  Dialog = 1,
  Group = 2,
  ColumnHeader = 3,
  Toolbar = 4,
  TabList = 5,
  Tab = 6,
  TabPanel = 7,
  List = 8,
  ListItem = 9,
  Region = 10,
  Table = 11,
  Cell = 12,
  Tree = 13,
  TreeItem = 14,
  Menu = 15,
  MenuItem = 16,
  Button = 17,
  ToggleButton = 18,
  RadioButton = 20,
  Splitter = 22,
  TextField = 25,
  TextEditor = 26,
  Status = 33,
  ProgressBar = 34,  // its value is the progress as text ("45%", "12,000 rows")
};

struct AccessStates {
  bool focused = false;
  bool focusable = false;
  bool live = false;
  bool disabled = false;
  bool busy = false;
  bool protected_text = false;  // a password: the value must never be exposed
  bool checked = false;         // checked, or pressed for a toggle button
  bool expandable = false;      // has children it can show or hide
  bool expanded = false;
  // The chosen item of a list the user moves through (a result in a search list).
  bool selected = false;
  // Invoking the node performs the semantic action named by its id.
  bool action_target = false;

  friend bool operator==(const AccessStates&, const AccessStates&) = default;
};

// Rows and columns of a table, counted from 0.
struct AccessCellRange {
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_column = 0;

  bool contains(std::uint32_t row, std::uint32_t column) const {
    return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
  }
  friend bool operator==(const AccessCellRange&, const AccessCellRange&) = default;
};

// The whole table a Table node stands for; its children are the column headers and the
// cells on screen, so rows and columns count more than the children hold.
struct AccessTable {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::optional<AccessCellRange> selection;
  friend bool operator==(const AccessTable&, const AccessTable&) = default;
};

// Where a Cell or ColumnHeader node sits in its table (a header's row is 0).
struct AccessCell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  friend bool operator==(const AccessCell&, const AccessCell&) = default;
};

struct AccessNode {
  std::string id;
  AccessRole role = AccessRole::Group;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  // 1-based position among its siblings of the same kind, and their count.
  std::optional<std::uint32_t> position_in_set;
  std::optional<std::uint32_t> set_size;
  // Window coordinates in logical pixels; nodes without bounds take their parent's.
  std::optional<Rect> bounds;
  AccessStates states;
  // The keys that perform the node's action, as "Control+Enter".
  std::optional<std::string> shortcut;
  std::optional<AccessTable> table;  // Table nodes
  std::optional<AccessCell> cell;    // Cell and ColumnHeader nodes
  // A native child widget (a text editor, a line edit) whose own accessible object stands
  // for this node: assistive technology sees that object, named by this node's label and
  // placed where this node is in the tree. Null for a node painted by the framework.
  QWidget* native = nullptr;
  std::vector<AccessNode> children;

  AccessNode(std::string node_id, AccessRole node_role) : id(std::move(node_id)), role(node_role) {}

  // The node with `nodes` appended to its children, for building trees in one expression.
  AccessNode with_children(std::vector<AccessNode> nodes) &&;
  AccessNode with_label(std::string text) &&;
  AccessNode with_description(std::string text) &&;
  AccessNode with_value(std::string text) &&;

  // The first node with this id in depth-first order (this node included), or nullptr.
  const AccessNode* find(std::string_view node_id) const;
};

}  // namespace wexo_ui
