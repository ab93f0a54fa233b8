/*
 * Rvalue builder methods that fill in a node and hand it back, so a tree can be written in one
 * expression, plus a depth-first lookup by id.
 */
#include "framework/ui/access_node.h"

#include <utility>

namespace wexo_ui {

// Appends after any children already present, so two calls keep both groups, in call order.
AccessNode AccessNode::with_children(std::vector<AccessNode> nodes) && {
  for (AccessNode& node : nodes) {
    children.push_back(std::move(node));
  }
  return std::move(*this);
}

AccessNode AccessNode::with_label(std::string text) && {
  label = std::move(text);
  return std::move(*this);
}

AccessNode AccessNode::with_description(std::string text) && {
  description = std::move(text);
  return std::move(*this);
}

AccessNode AccessNode::with_value(std::string text) && {
  value = std::move(text);
  return std::move(*this);
}

// Pre-order: the node itself, then each child's subtree in turn, so the first match in that order
// wins when ids repeat.
const AccessNode* AccessNode::find(std::string_view node_id) const {
  if (id == node_id) {
    return this;
  }
  for (const AccessNode& child : children) {
    if (const AccessNode* found = child.find(node_id)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace wexo_ui
