// What changed between two accessibility trees of one widget, in the terms assistive
// technology is told about. Nodes are matched by id (the first node with an id wins when
// ids repeat), so a node that moved keeps its identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ui/access_node.h"

namespace wexo_ui {

enum class AccessChangeKind : std::uint8_t {
  Focus,        // the deepest focused node is another node than before
  Name,         // label
  Description,  //
  Value,        //
  States,       // focused, disabled, busy, checked, expanded or selected
  Children,     // children added, removed or reordered
};

struct AccessChange {
  AccessChangeKind kind = AccessChangeKind::Value;
  std::string id;
  // Child indices from the root of the newer tree to the node (empty for the root).
  std::vector<std::size_t> path;
  // For States: the flags that flipped.
  AccessStates flipped;

  friend bool operator==(const AccessChange&, const AccessChange&) = default;
};

// Changes of nodes present in both trees, in the newer tree's depth-first order, then the
// focus move, if any. A node that only appears in `after` is told through its parent's
// Children change.
std::vector<AccessChange> access_changes(const AccessNode& before, const AccessNode& after);

}  // namespace wexo_ui
