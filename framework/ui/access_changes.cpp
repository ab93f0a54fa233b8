/*
 * Compares two accessibility trees and lists what changed. New-tree nodes are matched to old ones
 * by id through a map over the whole old tree, so a node that moved is still compared. A matched
 * node can yield Name, Description, Value, States and Children changes, each tagged with its index
 * path in the new tree. A Focus change is appended last when the deepest focused node's id
 * differs.
 */
#include "framework/ui/access_changes.h"

#include <string_view>
#include <unordered_map>

namespace wexo_ui {

namespace {

using Path = std::vector<std::size_t>;

void index_by_id(const AccessNode& node, std::unordered_map<std::string_view, const AccessNode*>& index) {
  // try_emplace keeps the first node seen in preorder for a duplicate id; later nodes with that id
  // are not indexed.
  index.try_emplace(node.id, &node);
  for (const AccessNode& child : node.children) {
    index_by_id(child, index);
  }
}

// The deepest focused node (containers may mark themselves focused too), or null; `path`
// ends as its path.
const AccessNode* deepest_focused(const AccessNode& node, Path& path) {
  // Children are searched before the node itself, so a focused leaf wins over a focused container.
  // The index is pushed before recursing and popped on a miss, so on success `path` holds the
  // child indices from the root.
  for (std::size_t child = 0; child < node.children.size(); ++child) {
    path.push_back(child);
    if (const AccessNode* found = deepest_focused(node.children[child], path)) {
      return found;
    }
    path.pop_back();
  }
  return node.states.focused ? &node : nullptr;
}

// Children are compared only by id and order: a reorder counts as a change, edits inside a child
// do not.
bool same_child_ids(const AccessNode& before, const AccessNode& after) {
  if (before.children.size() != after.children.size()) {
    return false;
  }
  for (std::size_t child = 0; child < before.children.size(); ++child) {
    if (before.children[child].id != after.children[child].id) {
      return false;
    }
  }
  return true;
}

// Each field is true where the state differs, e.g. checked going from false to true sets
// flipped.checked.
AccessStates flipped_states(const AccessStates& before, const AccessStates& after) {
  AccessStates flipped;
  flipped.focused = before.focused != after.focused;
  flipped.disabled = before.disabled != after.disabled;
  flipped.busy = before.busy != after.busy;
  flipped.checked = before.checked != after.checked;
  flipped.expanded = before.expanded != after.expanded;
  flipped.selected = before.selected != after.selected;
  return flipped;
}

bool any(const AccessStates& flags) {
  return flags.focused || flags.disabled || flags.busy || flags.checked || flags.expanded ||
         flags.selected;
}

void compare(const std::unordered_map<std::string_view, const AccessNode*>& before,
             const AccessNode& after, Path& path, std::vector<AccessChange>& changes) {
  // A node whose id is new gets no entries of its own, but its children are still visited below.
  if (const auto found = before.find(after.id); found != before.end()) {
    const AccessNode& old = *found->second;
    const auto add = [&](AccessChangeKind kind, AccessStates flipped = {}) {
      changes.push_back({kind, after.id, path, flipped});
    };
    if (old.label != after.label) {
      add(AccessChangeKind::Name);
    }
    if (old.description != after.description) {
      add(AccessChangeKind::Description);
    }
    if (old.value != after.value) {
      add(AccessChangeKind::Value);
    }
    if (const AccessStates flipped = flipped_states(old.states, after.states); any(flipped)) {
      add(AccessChangeKind::States, flipped);
    }
    if (!same_child_ids(old, after)) {
      add(AccessChangeKind::Children);
    }
  }
  for (std::size_t child = 0; child < after.children.size(); ++child) {
    path.push_back(child);
    compare(before, after.children[child], path, changes);
    path.pop_back();
  }
}

}  // namespace

std::vector<AccessChange> access_changes(const AccessNode& before, const AccessNode& after) {
  std::unordered_map<std::string_view, const AccessNode*> index;
  index_by_id(before, index);
  std::vector<AccessChange> changes;
  Path path;
  compare(index, after, path, changes);

  Path was_path;
  const AccessNode* was_focused = deepest_focused(before, was_path);
  Path focused_path;
  const AccessNode* focused = deepest_focused(after, focused_path);
  // Focus is reported only when the new tree has a focused node; losing focus entirely adds
  // nothing.
  if (focused != nullptr && (was_focused == nullptr || was_focused->id != focused->id)) {
    changes.push_back({AccessChangeKind::Focus, focused->id, focused_path, {}});
  }
  return changes;
}

}  // namespace wexo_ui
