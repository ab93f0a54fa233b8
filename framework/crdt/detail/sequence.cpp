/*
 * Keeps a list's or text's element order as runs of consecutive ids in a splay tree whose nodes
 * live by place in `nodes_`, each node's `sum` counting the visible elements of its subtree.
 * Lookups by visible index descend by those sums and splay the node found to the root. Lookups by
 * id try the two remembered nodes, then a run index that is caught up lazily from `nodes_`.
 * `integrate` places new runs and may extend the run before them, while `erase` marks parts
 * deleted by splitting runs or letting a deleted neighbour absorb them; each length or flag change
 * comes after a splay, so one `update` at the root fixes the sums.
 */
#include "framework/crdt/detail/sequence.h"

#include <algorithm>
#include <cassert>

namespace crdt::detail {

std::uint32_t Sequence::child(const Node* node, Side side) {
  return side == Side::Left ? node->left : node->right;
}

Sequence::Node* Sequence::outermost(Node* node, Side side) const {
  if (node == nullptr) {
    return nullptr;
  }
  while (child(node, side) != no_node) {
    node = at(child(node, side));
  }
  return node;
}

// An in-order step that does not splay. With a child on `side`, the answer is the far end of that
// subtree on the other side. Otherwise it climbs while `node` is a `side` child, and the parent
// reached from the other side is the answer, none past the end.
Sequence::Node* Sequence::neighbour(const Node* node, Side side) const {
  Side other = side == Side::Left ? Side::Right : Side::Left;
  if (child(node, side) != no_node) {
    return outermost(at(child(node, side)), other);
  }
  while (node->parent != no_node && child(parent(node), side) == node->self) {
    node = parent(node);
  }
  return parent(node);
}

void Sequence::fill(Node& node, const Run& run) {
  // `actor` shares a 32-bit word with `deleted`, so it has only 31 bits.
  assert(run.first.actor < (1u << 31) && "actor numbers fit a node");
  node.counter = run.first.counter;
  node.actor = run.first.actor;
  node.deleted = run.deleted ? 1 : 0;
  node.length = run.length;
  node.payload = run.payload;
  // Valid only for the node appended last, since its place is taken as the last index.
  node.self = static_cast<std::uint32_t>(nodes_.size() - 1);
}

void Sequence::rotate(Node* node) {
  Node* up = parent(node);
  Node* grand = parent(up);
  if (up->left == node->self) {
    up->left = node->right;
    if (node->right != no_node) {
      right(node)->parent = up->self;
    }
    node->right = up->self;
  } else {
    up->right = node->left;
    if (node->left != no_node) {
      left(node)->parent = up->self;
    }
    node->left = up->self;
  }
  up->parent = node->self;
  node->parent = place_of(grand);
  if (grand == nullptr) {
    root_ = node->self;
  } else if (grand->left == up->self) {
    grand->left = node->self;
  } else {
    grand->right = node->self;
  }
  // The old parent is updated first, because it is now a child whose sum `node` includes.
  update(up);
  update(node);
}

void Sequence::splay(Node* node) {
  while (node->parent != no_node) {
    Node* up = parent(node);
    Node* grand = parent(up);
    if (grand != nullptr) {
      // When child and parent are on the same side (zig-zig), the parent rotates first; otherwise
      // the node rotates twice. With no grandparent, one rotation ends it.
      bool zig_zig = (grand->left == up->self) == (up->left == node->self);
      rotate(zig_zig ? up : node);
    }
    rotate(node);
  }
}

// Deleted nodes count 0 and are passed over. Example: with left sum 3, index 5 and a node of
// visible length 4, remaining 2 is below 4, so the answer is offset 2 of this node.
std::pair<Sequence::Node*, std::uint32_t> Sequence::locate_visible(std::size_t index) {
  assert(index < visible_length() && "locate_visible needs an index below the length");
  Node* node = root();
  std::uint64_t remaining = index;
  while (true) {
    std::uint64_t left_sum = sum_of(left(node));
    if (remaining < left_sum) {
      node = left(node);
      continue;
    }
    remaining -= left_sum;
    if (remaining < visible(node)) {
      break;
    }
    remaining -= visible(node);
    node = right(node);
  }
  splay(node);
  remember(node);
  return {node, static_cast<std::uint32_t>(remaining)};
}

std::optional<Sequence::Element> Sequence::visible_at(std::size_t index) {
  if (index >= visible_length()) {
    return std::nullopt;
  }
  auto [node, offset] = locate_visible(index);
  // Offset 2 of a run at counter 10 with payload 40 is id 12 with payload 42.
  return Element{{node->counter + offset, node->actor}, node->payload + offset};
}

OpId Sequence::insert_origin(std::size_t index) {
  if (index == 0) {
    return sequence_head;
  }
  auto [node, offset] = locate_visible(index - 1);
  return {node->counter + offset, node->actor};
}

Sequence::Node* Sequence::find(const OpId& id) const {
  // A removed node has length 0, so a stale hint to it holds no id.
  auto holds = [&](const Node* node) {
    return node != nullptr && node->actor == id.actor && node->counter <= id.counter &&
           id.counter < node->counter + node->length;
  };
  for (Node* hint : recent_) {
    if (holds(hint)) {
      remember(hint);
      return hint;
    }
  }
  // Each node is indexed once; nodes made by splits since the last miss are picked up here.
  for (; indexed_nodes_ < nodes_.size(); ++indexed_nodes_) {
    const Node& node = nodes_[indexed_nodes_];
    if (node.length == 0) {
      continue;  // removed before it was indexed
    }
    index_.insert({node.counter, node.actor, static_cast<std::uint32_t>(indexed_nodes_)});
  }
  auto entry = index_.floor(id.actor, id.counter);
  if (!entry || entry->actor != id.actor) {
    return nullptr;
  }
  Node* node = at(entry->run);
  // The floor entry's run may end before the counter.
  if (id.counter >= node->counter + node->length) {
    return nullptr;
  }
  remember(node);
  return node;
}

bool Sequence::contains(const OpId& id) const {
  return find(id) != nullptr;
}

Sequence::Node* Sequence::make_node(const Run& run) {
  Node& node = nodes_.emplace_back();
  fill(node, run);
  update(&node);
  remember(&node);
  return &node;
}

void Sequence::finish_filling(std::uint64_t max_counter) {
  root_ = place_of(link_balanced(0, nodes_.size(), nullptr));
  max_counter_ = max_counter;
}

Sequence::Node* Sequence::link_balanced(std::size_t first, std::size_t last, Node* parent) {
  if (first == last) {
    return nullptr;
  }
  // Taking the middle as root keeps depth logarithmic: 5 nodes give root 2, with 1 over 0 to its
  // left and 4 over 3 to its right.
  std::size_t middle = first + (last - first) / 2;
  Node* node = &nodes_[middle];
  node->parent = place_of(parent);
  node->left = place_of(link_balanced(first, middle, node));
  node->right = place_of(link_balanced(middle + 1, last, node));
  update(node);
  return node;
}

// Once `previous` is the root, the unlinked `node` takes its right subtree and becomes its right
// child, so it comes right after `previous` in order.
void Sequence::attach_after(Node* previous, Node* node) {
  splay(previous);
  node->right = previous->right;
  if (node->right != no_node) {
    right(node)->parent = node->self;
  }
  previous->right = node->self;
  node->parent = previous->self;
  update(node);
  update(previous);
}

void Sequence::attach_front(Node* node) {
  if (root_ == no_node) {
    root_ = node->self;
    return;
  }
  Node* first = leftmost(root());
  // The leftmost node at the root has no left child, so the new node becomes first there.
  splay(first);
  first->left = node->self;
  node->parent = first->self;
  update(first);
}

// Example: a run 10..14 with payload 40, cut at 2, keeps 10..11 and adds 12..14 with payload 42
// and the same flag right after it.
Sequence::Node* Sequence::split(Node* node, std::uint32_t at) {
  Run tail = node->run();
  tail.first.counter += at;
  tail.length -= at;
  tail.payload += at;
  splay(node);
  node->length = at;
  update(node);
  Node* second = make_node(tail);
  attach_after(node, second);
  return second;
}

void Sequence::integrate(const OpId& origin, const OpId& id, std::uint32_t count,
                         std::uint32_t payload) {
  Node* previous = nullptr;
  std::uint32_t previous_offset = 0;
  if (!(origin == sequence_head)) {
    previous = find(origin);
    assert(previous != nullptr && "integrate needs an existing origin");
    previous_offset = static_cast<std::uint32_t>(origin.counter - previous->counter);
  }
  // Set once the walk passes an element, which forbids extending the origin's run.
  bool skipped = false;
  // An id above every element's counter is greater than all of them: nothing is skipped.
  // That is every local insertion, and every insertion of a linear history.
  if (id.counter <= max_counter_) {
    while (true) {
      Node* next = nullptr;
      std::uint32_t next_offset = 0;
      if (previous != nullptr && previous_offset + 1 < previous->length) {
        next = previous;
        next_offset = previous_offset + 1;
      } else {
        next = previous != nullptr ? successor(previous) : leftmost(root());
        // Splayed as every node reached is: concurrent writers' insertions interleave the
        // tree's nodes, and walks that leave deep paths in place cost their depth again on
        // every insertion.
        if (next != nullptr) {
          splay(next);
        }
      }
      if (next == nullptr) {
        break;
      }
      OpId next_id{next->counter + next_offset, next->actor};
      if (!actors_->less(id, next_id)) {
        break;
      }
      // Later elements of a run carry greater counters, so the whole rest of it goes first.
      previous = next;
      previous_offset = next->length - 1;
      skipped = true;
    }
  }
  max_counter_ = std::max(max_counter_, id.counter + count - 1);
  // A stop inside a run cuts it: offset 1 in a run of length 4 cuts at 2.
  if (previous != nullptr && previous_offset + 1 < previous->length) {
    split(previous, previous_offset + 1);
  }
  // Example: a visible run 10..12 with payloads 40..42 and new id 13 with payload 43 grows to
  // length 4, and no node is made.
  if (previous != nullptr && !skipped && !previous->deleted && previous->actor == id.actor &&
      previous->counter + previous->length == id.counter &&
      previous->payload + previous->length == payload) {
    splay(previous);
    previous->length += count;
    update(previous);
    return;
  }
  Node* node = make_node(Run{id, count, payload, false});
  if (previous == nullptr) {
    attach_front(node);
  } else {
    attach_after(previous, node);
  }
}

void Sequence::remove(Node* node) {
  // Joins the two subtrees: the left one's last node, splayed to its top, has no right child and
  // takes the right subtree there.
  splay(node);
  Node* before = left(node);
  Node* after = right(node);
  if (after != nullptr) {
    after->parent = no_node;
  }
  if (before == nullptr) {
    root_ = place_of(after);
  } else {
    before->parent = no_node;
    root_ = before->self;
    Node* last = rightmost(before);
    splay(last);
    last->right = place_of(after);
    if (after != nullptr) {
      after->parent = last->self;
    }
    update(last);
  }
  index_.erase(node->actor, node->counter);
  *node = Node{};
}

void Sequence::delete_part(Node* node, std::uint32_t offset, std::uint32_t count) {
  // A deleted neighbour whose ids continue into the deleted part takes it over instead of a
  // new run: its elements were inserted one after the other (ids of one actor next to each
  // other in order were), and deleted elements keep no content. So a word typed and then
  // deleted with backspace ends as one run.
  auto continues = [](const Node* before, const Node* after) {
    return before->actor == after->actor && before->counter + before->length == after->counter;
  };
  // Neighbour lookups do not splay, so `node` stays the root and a single `update` on it fixes the
  // sums.
  splay(node);
  bool to_end = offset + count == node->length;
  // Example: a deleted run 5..7 before a visible run 8..12, erasing 2 from offset 0, makes the
  // previous run 5..9 and the node 10..12.
  if (offset == 0) {
    Node* previous = predecessor(node);
    if (previous != nullptr && previous->deleted && continues(previous, node) &&
        std::uint64_t{previous->length} + count <= 0xFFFFFFFFu) {
      previous->length += count;  // deleted: no visible sum changes
      if (to_end) {
        remove(node);
        return;
      }
      std::uint64_t start = node->counter;
      node->counter += count;
      node->payload += count;
      node->length -= count;
      index_.move(node->actor, start, node->counter);
      update(node);
      return;
    }
  }
  // Example: a node 20..24, erasing 2 from offset 3, with a deleted next run 25..27, makes next
  // 23..27 and leaves the node 20..22.
  if (to_end) {
    Node* next = successor(node);
    if (next != nullptr && next->deleted && continues(node, next) &&
        std::uint64_t{next->length} + count <= 0xFFFFFFFFu) {
      std::uint64_t start = next->counter;
      next->counter -= count;
      next->payload = node->payload + offset;
      next->length += count;
      if (offset == 0) {
        remove(node);
      } else {
        node->length = offset;
        update(node);
      }
      index_.move(next->actor, start, next->counter);
      return;
    }
  }
  if (offset > 0) {
    node = split(node, offset);
  }
  if (count < node->length) {
    split(node, count);
  }
  // Splits splay other nodes, so `node` is brought back to the root before its sum changes.
  splay(node);
  node->deleted = true;
  update(node);
}

void Sequence::erase(const OpId& first, std::uint32_t count) {
  OpId id = first;
  std::uint64_t end = first.counter + count;
  // Example: erasing 10..14 where a node holds 8..11 takes offset 2 and 2 elements, then looks up
  // 12 afresh, since deletions may split nodes.
  while (id.counter < end) {
    Node* node = find(id);
    assert(node != nullptr && "erase needs existing elements");
    auto offset = static_cast<std::uint32_t>(id.counter - node->counter);
    auto take = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(end - id.counter, node->length - offset));
    if (!node->deleted) {
      delete_part(node, offset, take);
    }
    id.counter += take;
  }
}

ElementRange Sequence::visible_range(std::size_t index, std::size_t max_count) {
  auto [node, offset] = locate_visible(index);
  // A node holds consecutive ids, so the range ends at the node's end at the latest.
  auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_count, node->length - offset));
  return {{node->counter + offset, node->actor}, take};
}

}  // namespace crdt::detail
