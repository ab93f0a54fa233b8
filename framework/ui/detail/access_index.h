// The host's accessibility tree indexed by key, so a bridge object keeps naming the same
// node across rebuilds of the tree. A node's key is its id; a later node repeating an id is
// keyed by the id, U+001F and its repeat count, so every node of a tree has its own key.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/ui/access_node.h"

namespace wexo_ui::detail {

struct IndexedNode {
  const AccessNode* node = nullptr;
  std::optional<std::string> parent_key;  // none for the root
  std::vector<std::string> child_keys;    // in the node's child order
};

class AccessIndex {
 public:
  // Indexes `root` and its descendants; the tree must outlive the index.
  void rebuild(const AccessNode* root);
  void clear() { rebuild(nullptr); }

  // The node keyed `key`, or null when the current tree holds none.
  const IndexedNode* find(const std::string& key) const;
  // The root's key, or none while there is no tree.
  const std::optional<std::string>& root_key() const { return root_key_; }

 private:
  std::string add(const AccessNode& node, std::optional<std::string> parent_key);

  std::unordered_map<std::string, IndexedNode> nodes_;
  std::unordered_map<std::string, unsigned> repeats_;
  std::optional<std::string> root_key_;
};

}  // namespace wexo_ui::detail
