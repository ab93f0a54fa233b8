/*
 * Walks the tree depth-first, keying each node and recording its parent's key and its children's
 * keys. repeats_ counts the ids seen so far in the current rebuild.
 */
#include "framework/ui/detail/access_index.h"

#include <utility>

namespace wexo_ui::detail {

void AccessIndex::rebuild(const AccessNode* root) {
  nodes_.clear();
  repeats_.clear();
  root_key_.reset();
  if (root != nullptr) {
    root_key_ = add(*root, std::nullopt);
  }
}

const IndexedNode* AccessIndex::find(const std::string& key) const {
  const auto found = nodes_.find(key);
  return found != nodes_.end() ? &found->second : nullptr;
}

std::string AccessIndex::add(const AccessNode& node, std::optional<std::string> parent_key) {
  std::string key = node.id;
  // The first node with an id gets count 0 and keeps the bare id; the third node with id x is
  // keyed x, U+001F, 2.
  if (const unsigned repeat = repeats_[node.id]++; repeat > 0) {
    key += '\x1f';
    key += std::to_string(repeat);
  }
  IndexedNode entry{&node, std::move(parent_key), {}};
  entry.child_keys.reserve(node.children.size());
  for (const AccessNode& child : node.children) {
    entry.child_keys.push_back(add(child, key));
  }
  nodes_.insert_or_assign(key, std::move(entry));
  return key;
}

}  // namespace wexo_ui::detail
