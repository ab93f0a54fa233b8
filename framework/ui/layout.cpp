/*
 * Keeps layout nodes in one flat vector addressed by index, so children must exist before the
 * parent that lists them. compute resolves the root against the available size, then walks down
 * the tree. Each child is stacked directly below its previous sibling, and its size is resolved
 * against its parent's computed size. absolute_position adds offsets up the parent chain.
 */
#include "framework/ui/layout.h"

#include <cassert>

namespace wexo_ui {

NodeId LayoutTree::add(Dimension width, Dimension height, std::vector<NodeId> children) {
  // The new node's id is the index it will occupy after the push_back below.
  const NodeId id{nodes_.size()};
  for (const NodeId child : children) {
    assert(child.index < nodes_.size() && "layout child from another tree");
    assert(!nodes_[child.index].parent.has_value() && "layout node given two parents");
    nodes_[child.index].parent = id;
  }
  nodes_.push_back(Node{width, height, std::move(children), std::nullopt, {}});
  return id;
}

void LayoutTree::compute(NodeId root, Size available) {
  assert(root.index < nodes_.size() && "layout root from another tree");
  Node& node = nodes_[root.index];
  node.computed = {{0.0, 0.0},
                   {node.width.resolve(available.width), node.height.resolve(available.height)}};
  compute_children(node);
}

// The reference stays valid because nothing is added to nodes_ during compute. For a parent 400
// high with children of 25% and 50 px, the first child gets y 0 and height 100, the second y 100
// and height 50. Children are not limited to the parent's height.
void LayoutTree::compute_children(const Node& node) {
  double next_y = 0.0;
  for (const NodeId child_id : node.children) {
    Node& child = nodes_[child_id.index];
    child.computed = {{0.0, next_y},
                      {child.width.resolve(node.computed.size.width),
                       child.height.resolve(node.computed.size.height)}};
    next_y += child.computed.size.height;
    compute_children(child);
  }
}

NodeLayout LayoutTree::layout(NodeId node) const {
  assert(node.index < nodes_.size() && "layout node from another tree");
  return nodes_[node.index].computed;
}

Point LayoutTree::absolute_position(NodeId node) const {
  // Sums the node's own offset and each ancestor's. The root contributes (0, 0) once computed.
  Point position{};
  std::optional<NodeId> current = node;
  while (current.has_value()) {
    const Node& walked = nodes_[current->index];
    position.x += walked.computed.position.x;
    position.y += walked.computed.position.y;
    current = walked.parent;
  }
  return position;
}

const std::vector<NodeId>& LayoutTree::children(NodeId node) const {
  assert(node.index < nodes_.size() && "layout node from another tree");
  return nodes_[node.index].children;
}

}  // namespace wexo_ui
