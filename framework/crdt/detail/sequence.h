// The ordered elements of a list or text object: a replicated growable array (RGA) whose
// elements are never removed, only marked deleted (tombstones).
//
// Elements are stored as runs: ids counter..counter+len-1 of one actor where every element
// but the first was inserted right after its predecessor (one burst of typing is one run).
// Runs are the nodes of a splay tree whose subtree sums count visible elements, so a visible
// index and an element find each other in amortised logarithmic time, and typing at the
// same place touches only the root. An ordered index from the first id of every run to its
// node finds the element of an id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framework/crdt/detail/chunked.h"
#include "framework/crdt/detail/op_id.h"
#include "framework/crdt/detail/run_index.h"

namespace crdt::detail {

// The head of every sequence: the origin of an element inserted at the front.
inline constexpr OpId sequence_head{0, 0};

struct Run {
  OpId first;  // id of the first element
  std::uint32_t length = 0;
  std::uint32_t payload = 0;  // index of the first element's value in the owner's value store
  bool deleted = false;
};

// One element range, as deleted by a local edit.
struct ElementRange {
  OpId first;
  std::uint32_t count = 0;
};

class Sequence {
 public:
  explicit Sequence(const ActorTable& actors) : actors_(&actors) {}
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  std::size_t visible_length() const { return sum_of(root()); }
  // True when no element was ever inserted, deleted ones included.
  bool never_held() const { return root_ == no_node; }

  struct Element {
    OpId id;
    std::uint32_t payload = 0;
  };
  // The visible element at `index`, none past the end.
  std::optional<Element> visible_at(std::size_t index);
  // Where an element inserted at visible `index` (0..length) is anchored: the visible element
  // before it, or the head.
  OpId insert_origin(std::size_t index);
  // Whether an element with this id exists (deleted or not).
  bool contains(const OpId& id) const;

  // Integrates `count` new elements (ids id..id+count-1, payloads payload..) after `origin`,
  // placing them after every concurrent insertion at the same origin with a greater id.
  // Pre: origin exists (or is the head) and the ids are new.
  void integrate(const OpId& origin, const OpId& id, std::uint32_t count, std::uint32_t payload);
  // Marks elements first..first+count-1 deleted. Pre: they all exist.
  void erase(const OpId& first, std::uint32_t count);
  // The longest range of consecutive ids that starts at visible `index` and holds at most
  // `max_count` visible elements. Pre: index < visible_length(), max_count > 0.
  ElementRange visible_range(std::size_t index, std::size_t max_count);

  // Greatest element id counter; ids above it are greater than every element's.
  std::uint64_t max_counter() const { return max_counter_; }
  // Filling an empty sequence from a saved state: `append_run` for each run in sequence
  // order, then `finish_filling`. Pre: runs have distinct ids, lengths above 0, counters at
  // most `max_counter`.
  void append_run(const Run& run) { fill(nodes_.emplace_back(), run); }
  void finish_filling(std::uint64_t max_counter);

  // Visits every run in sequence order.
  template <typename Visit>
  void for_each_run(Visit&& visit) const {
    for (const Node* node = leftmost(root()); node != nullptr; node = successor(node)) {
      visit(node->run());
    }
  }

 private:
  static constexpr std::uint32_t no_node = 0xFFFFFFFFu;

  // 40 bytes: a text typed by writers taking turns holds about a node per keystroke. Links are
  // places in `nodes_`, which never move.
  struct Node {
    std::uint64_t counter = 0;  // of the first element's id
    std::uint32_t left = no_node;
    std::uint32_t right = no_node;
    std::uint32_t parent = no_node;
    std::uint32_t self = 0;  // its own place
    std::uint32_t sum = 0;   // visible elements in this subtree (payloads are 32-bit too)
    std::uint32_t actor : 31 = 0;
    std::uint32_t deleted : 1 = 0;
    std::uint32_t length = 0;
    std::uint32_t payload = 0;  // of the first element

    OpId first() const { return {counter, actor}; }
    Run run() const { return {first(), length, payload, deleted != 0}; }
  };
  static_assert(sizeof(Node) == 40, "nodes stay small");

  Node* at(std::uint32_t place) const {
    return place == no_node ? nullptr : const_cast<Node*>(&nodes_[place]);
  }
  static std::uint32_t place_of(const Node* node) { return node != nullptr ? node->self : no_node; }
  Node* root() const { return at(root_); }
  Node* left(const Node* node) const { return at(node->left); }
  Node* right(const Node* node) const { return at(node->right); }
  Node* parent(const Node* node) const { return at(node->parent); }
  static std::uint64_t visible(const Node* node) { return node->deleted ? 0 : node->length; }
  static std::uint64_t sum_of(const Node* node) { return node != nullptr ? node->sum : 0; }
  void update(Node* node) {
    node->sum =
        static_cast<std::uint32_t>(sum_of(left(node)) + visible(node) + sum_of(right(node)));
  }
  enum class Side { Left, Right };
  static std::uint32_t child(const Node* node, Side side);
  // The first (`Left`) or last node of the subtree of `node`; none for none.
  Node* outermost(Node* node, Side side) const;
  // The node before (`Left`) or after `node` in sequence order; none at the end.
  Node* neighbour(const Node* node, Side side) const;
  Node* leftmost(Node* node) const { return outermost(node, Side::Left); }
  Node* rightmost(Node* node) const { return outermost(node, Side::Right); }
  Node* successor(const Node* node) const { return neighbour(node, Side::Right); }
  Node* predecessor(const Node* node) const { return neighbour(node, Side::Left); }

  // Sets the fields of `node`, the last of `nodes_`, from `run`.
  void fill(Node& node, const Run& run);
  void rotate(Node* node);
  void splay(Node* node);
  // The node holding the visible element at `index` and the offset inside it. Splays it.
  std::pair<Node*, std::uint32_t> locate_visible(std::size_t index);
  // The node holding `id`, none when no element has it.
  Node* find(const OpId& id) const;
  Node* make_node(const Run& run);
  // Links nodes_[first..last) into a balanced subtree under `parent`; answers its root.
  Node* link_balanced(std::size_t first, std::size_t last, Node* parent);
  void attach_after(Node* previous, Node* node);
  void attach_front(Node* node);
  // Cuts `node` before offset `at` (0 < at < length); returns the new second part.
  Node* split(Node* node, std::uint32_t at);
  // Marks elements offset..offset+count-1 of a visible run deleted.
  void delete_part(Node* node, std::uint32_t offset, std::uint32_t count);
  // Takes `node` out of the tree and the index for good; its length becomes 0.
  void remove(Node* node);

  const ActorTable* actors_;
  std::uint32_t root_ = no_node;
  std::uint64_t max_counter_ = 0;  // greatest element id counter
  // Chunks of 32 nodes (1,280 bytes): a quarter of the allocations of a deque, little memory
  // for a short list. Nodes never move.
  ChunkedVector<Node, 32> nodes_;
  // (actor, first counter) of every run -> its node's place in `nodes_`. A run's first id
  // never changes, and nodes are only ever added, so the index catches up with `nodes_` when
  // a lookup misses the hints: local editing, which always starts from a located node, never
  // builds it.
  mutable RunIndex index_;
  mutable std::size_t indexed_nodes_ = 0;
  // The nodes found or made last: editing stays near them (typing extends one, deleting
  // backwards splits it), so `find` tries them before the index.
  void remember(Node* node) const {
    if (recent_[0] != node) {
      recent_[1] = recent_[0];
      recent_[0] = node;
    }
  }
  mutable std::array<Node*, 2> recent_{};
};

}  // namespace crdt::detail
