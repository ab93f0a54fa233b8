// Layout nodes: widgets describe boxes with sizes in pixels or percent of their parent,
// the host computes positions and sizes, and widgets read them back in apply_layout.
// Children stack top to bottom from their parent's top-left corner; a widget that needs
// another arrangement places its own content from the rectangle it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/ui/geometry.h"

namespace wexo_ui {

struct Dimension {
  enum class Unit : std::uint8_t { Pixels, Percent };
  Unit unit = Unit::Percent;
  double value = 100.0;

  static Dimension pixels(double amount) { return {Unit::Pixels, amount}; }
  static Dimension percent(double amount) { return {Unit::Percent, amount}; }

  // The length this dimension resolves to inside a parent length.
  double resolve(double parent_length) const {
    return unit == Unit::Pixels ? value : parent_length * value / 100.0;
  }
};

// A handle into one LayoutTree; valid until that tree is cleared.
struct NodeId {
  std::size_t index = 0;
  friend bool operator==(const NodeId&, const NodeId&) = default;
};

struct NodeLayout {
  Point position;  // relative to the parent node's top-left corner
  Size size;
};

class LayoutTree {
 public:
  // Adds a node; `children` must be nodes of this tree that have no parent yet.
  NodeId add(Dimension width, Dimension height, std::vector<NodeId> children = {});

  // Computes every node below `root` for the given available size; the root sits at (0, 0).
  void compute(NodeId root, Size available);

  // The computed box of a node (zero until compute has reached it).
  NodeLayout layout(NodeId node) const;
  // The node's position relative to the tree's root.
  Point absolute_position(NodeId node) const;
  const std::vector<NodeId>& children(NodeId node) const;

  std::size_t size() const { return nodes_.size(); }
  void clear() { nodes_.clear(); }

 private:
  struct Node {
    Dimension width;
    Dimension height;
    std::vector<NodeId> children;
    std::optional<NodeId> parent;
    NodeLayout computed;
  };

  void compute_children(const Node& node);

  std::vector<Node> nodes_;
};

}  // namespace wexo_ui
