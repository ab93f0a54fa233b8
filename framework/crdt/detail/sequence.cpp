#include "framework/crdt/detail/sequence.h"

#include <algorithm>
#include <cassert>

namespace crdt::detail {

const Sequence::Node* Sequence::leftmost(const Node* node) {
  if (node == nullptr) {
    return nullptr;
  }
  while (node->left != nullptr) {
    node = node->left;
  }
  return node;
}

const Sequence::Node* Sequence::successor(const Node* node) {
  if (node->right != nullptr) {
    return leftmost(node->right);
  }
  while (node->parent != nullptr && node->parent->right == node) {
    node = node->parent;
  }
  return node->parent;
}

Sequence::Node* Sequence::rightmost(Node* node) {
  while (node->right != nullptr) {
    node = node->right;
  }
  return node;
}

Sequence::Node* Sequence::predecessor(Node* node) {
  if (node->left != nullptr) {
    return rightmost(node->left);
  }
  while (node->parent != nullptr && node->parent->left == node) {
    node = node->parent;
  }
  return node->parent;
}

void Sequence::rotate(Node* node) {
  Node* parent = node->parent;
  Node* grand = parent->parent;
  if (parent->left == node) {
    parent->left = node->right;
    if (node->right != nullptr) {
      node->right->parent = parent;
    }
    node->right = parent;
  } else {
    parent->right = node->left;
    if (node->left != nullptr) {
      node->left->parent = parent;
    }
    node->left = parent;
  }
  parent->parent = node;
  node->parent = grand;
  if (grand == nullptr) {
    root_ = node;
  } else if (grand->left == parent) {
    grand->left = node;
  } else {
    grand->right = node;
  }
  update(parent);
  update(node);
}

void Sequence::splay(Node* node) {
  while (node->parent != nullptr) {
    Node* parent = node->parent;
    Node* grand = parent->parent;
    if (grand != nullptr) {
      bool zig_zig = (grand->left == parent) == (parent->left == node);
      rotate(zig_zig ? parent : node);
    }
    rotate(node);
  }
}

std::pair<Sequence::Node*, std::uint32_t> Sequence::locate_visible(std::size_t index) {
  assert(index < visible_length() && "locate_visible needs an index below the length");
  Node* node = root_;
  std::uint64_t remaining = index;
  while (true) {
    std::uint64_t left_sum = sum_of(node->left);
    if (remaining < left_sum) {
      node = node->left;
      continue;
    }
    remaining -= left_sum;
    if (remaining < visible(node)) {
      break;
    }
    remaining -= visible(node);
    node = node->right;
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
  return Element{{node->run.first.counter + offset, node->run.first.actor},
                 node->run.payload + offset};
}

OpId Sequence::insert_origin(std::size_t index) {
  if (index == 0) {
    return sequence_head;
  }
  auto [node, offset] = locate_visible(index - 1);
  return {node->run.first.counter + offset, node->run.first.actor};
}

Sequence::Node* Sequence::find(const OpId& id) const {
  auto holds = [&](const Node* node) {
    return node != nullptr && node->run.first.actor == id.actor &&
           node->run.first.counter <= id.counter &&
           id.counter < node->run.first.counter + node->run.length;
  };
  for (Node* hint : recent_) {
    if (holds(hint)) {
      remember(hint);
      return hint;
    }
  }
  for (; indexed_nodes_ < nodes_.size(); ++indexed_nodes_) {
    const Run& run = nodes_[indexed_nodes_].run;
    if (run.length == 0) {
      continue;  // removed before it was indexed
    }
    index_.insert(
        {run.first.counter, run.first.actor, static_cast<std::uint32_t>(indexed_nodes_)});
  }
  auto entry = index_.floor(id.actor, id.counter);
  if (!entry || entry->actor != id.actor) {
    return nullptr;
  }
  Node* node = const_cast<Node*>(&nodes_[entry->run]);
  if (id.counter >= node->run.first.counter + node->run.length) {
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
  node.run = run;
  update(&node);
  remember(&node);
  return &node;
}

void Sequence::finish_filling(std::uint64_t max_counter) {
  root_ = link_balanced(0, nodes_.size(), nullptr);
  max_counter_ = max_counter;
}

Sequence::Node* Sequence::link_balanced(std::size_t first, std::size_t last, Node* parent) {
  if (first == last) {
    return nullptr;
  }
  std::size_t middle = first + (last - first) / 2;
  Node* node = &nodes_[middle];
  node->parent = parent;
  node->left = link_balanced(first, middle, node);
  node->right = link_balanced(middle + 1, last, node);
  update(node);
  return node;
}

void Sequence::attach_after(Node* previous, Node* node) {
  splay(previous);
  node->right = previous->right;
  if (node->right != nullptr) {
    node->right->parent = node;
  }
  previous->right = node;
  node->parent = previous;
  update(node);
  update(previous);
}

void Sequence::attach_front(Node* node) {
  if (root_ == nullptr) {
    root_ = node;
    return;
  }
  Node* first = leftmost(root_);
  splay(first);
  first->left = node;
  node->parent = first;
  update(first);
}

Sequence::Node* Sequence::split(Node* node, std::uint32_t at) {
  Run tail = node->run;
  tail.first.counter += at;
  tail.length -= at;
  tail.payload += at;
  splay(node);
  node->run.length = at;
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
    previous_offset = static_cast<std::uint32_t>(origin.counter - previous->run.first.counter);
  }
  bool skipped = false;
  // An id above every element's counter is greater than all of them: nothing is skipped.
  // That is every local insertion, and every insertion of a linear history.
  if (id.counter <= max_counter_) {
    while (true) {
      Node* next = nullptr;
      std::uint32_t next_offset = 0;
      if (previous != nullptr && previous_offset + 1 < previous->run.length) {
        next = previous;
        next_offset = previous_offset + 1;
      } else {
        next = previous != nullptr ? successor(previous) : leftmost(root_);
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
      OpId next_id{next->run.first.counter + next_offset, next->run.first.actor};
      if (!actors_->less(id, next_id)) {
        break;
      }
      // Later elements of a run carry greater counters, so the whole rest of it goes first.
      previous = next;
      previous_offset = next->run.length - 1;
      skipped = true;
    }
  }
  max_counter_ = std::max(max_counter_, id.counter + count - 1);
  if (previous != nullptr && previous_offset + 1 < previous->run.length) {
    split(previous, previous_offset + 1);
  }
  if (previous != nullptr && !skipped && !previous->run.deleted &&
      previous->run.first.actor == id.actor &&
      previous->run.first.counter + previous->run.length == id.counter &&
      previous->run.payload + previous->run.length == payload) {
    splay(previous);
    previous->run.length += count;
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
  splay(node);
  Node* left = node->left;
  Node* right = node->right;
  if (right != nullptr) {
    right->parent = nullptr;
  }
  if (left == nullptr) {
    root_ = right;
  } else {
    left->parent = nullptr;
    root_ = left;
    Node* last = rightmost(left);
    splay(last);
    last->right = right;
    if (right != nullptr) {
      right->parent = last;
    }
    update(last);
  }
  index_.erase(node->run.first.actor, node->run.first.counter);
  *node = Node{};
}

void Sequence::delete_part(Node* node, std::uint32_t offset, std::uint32_t count) {
  // A deleted neighbour whose ids continue into the deleted part takes it over instead of a
  // new run: its elements were inserted one after the other (ids of one actor next to each
  // other in order were), and deleted elements keep no content. So a word typed and then
  // deleted with backspace ends as one run.
  auto continues = [](const Node* before, const Node* after) {
    return before->run.first.actor == after->run.first.actor &&
           before->run.first.counter + before->run.length == after->run.first.counter;
  };
  splay(node);
  bool to_end = offset + count == node->run.length;
  if (offset == 0) {
    Node* previous = predecessor(node);
    if (previous != nullptr && previous->run.deleted && continues(previous, node) &&
        std::uint64_t{previous->run.length} + count <= 0xFFFFFFFFu) {
      previous->run.length += count;  // deleted: no visible sum changes
      if (to_end) {
        remove(node);
        return;
      }
      std::uint64_t start = node->run.first.counter;
      node->run.first.counter += count;
      node->run.payload += count;
      node->run.length -= count;
      index_.move(node->run.first.actor, start, node->run.first.counter);
      update(node);
      return;
    }
  }
  if (to_end) {
    Node* next = successor(node);
    if (next != nullptr && next->run.deleted && continues(node, next) &&
        std::uint64_t{next->run.length} + count <= 0xFFFFFFFFu) {
      std::uint64_t start = next->run.first.counter;
      next->run.first.counter -= count;
      next->run.payload = node->run.payload + offset;
      next->run.length += count;
      if (offset == 0) {
        remove(node);
      } else {
        node->run.length = offset;
        update(node);
      }
      index_.move(next->run.first.actor, start, next->run.first.counter);
      return;
    }
  }
  if (offset > 0) {
    node = split(node, offset);
  }
  if (count < node->run.length) {
    split(node, count);
  }
  splay(node);
  node->run.deleted = true;
  update(node);
}

void Sequence::erase(const OpId& first, std::uint32_t count) {
  OpId id = first;
  std::uint64_t end = first.counter + count;
  while (id.counter < end) {
    Node* node = find(id);
    assert(node != nullptr && "erase needs existing elements");
    auto offset = static_cast<std::uint32_t>(id.counter - node->run.first.counter);
    auto take = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(end - id.counter, node->run.length - offset));
    if (!node->run.deleted) {
      delete_part(node, offset, take);
    }
    id.counter += take;
  }
}

ElementRange Sequence::visible_range(std::size_t index, std::size_t max_count) {
  auto [node, offset] = locate_visible(index);
  auto take =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(max_count, node->run.length - offset));
  return {{node->run.first.counter + offset, node->run.first.actor}, take};
}

}  // namespace crdt::detail
