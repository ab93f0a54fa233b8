// RunIndex against std::map as the reference: insertions in counter order (typing), in
// reverse, and scattered over several actors (splits of old runs), each followed by floor
// lookups of every key, its neighbours and keys before and after everything.
#include "framework/crdt/detail/run_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace crdt::detail {
namespace {

using Key = std::pair<std::uint32_t, std::uint64_t>;

// `upper_bound` finds the first key above (actor, counter); stepping back one gives the greatest
// key not above it, or nothing if none. Keys order by actor first, so the floor may belong to a
// lower actor: with {(1,3),(2,6)}, querying (2,1) gives (1,3).
std::optional<RunIndex::Entry> reference_floor(const std::map<Key, std::uint32_t>& reference,
                                               std::uint32_t actor, std::uint64_t counter) {
  auto after = reference.upper_bound({actor, counter});
  if (after == reference.begin()) {
    return std::nullopt;
  }
  --after;
  return RunIndex::Entry{after->first.second, after->first.first, after->second};
}

void check_inserts(const std::string& label, const std::vector<Key>& keys) {
  SCOPED_TRACE(label);
  RunIndex index;
  std::map<Key, std::uint32_t> reference;
  for (const auto& [actor, counter] : keys) {
    // Runs are numbered in insertion order, so every entry carries a distinct run to compare.
    auto run = static_cast<std::uint32_t>(reference.size());
    index.insert({counter, actor, run});
    reference.emplace(Key{actor, counter}, run);
  }
  auto check = [&](std::uint32_t actor, std::uint64_t counter) {
    auto expected = reference_floor(reference, actor, counter);
    auto found = index.floor(actor, counter);
    ASSERT_EQ(found.has_value(), expected.has_value()) << actor << ":" << counter;
    if (expected) {
      EXPECT_EQ(found->actor, expected->actor) << actor << ":" << counter;
      EXPECT_EQ(found->counter, expected->counter) << actor << ":" << counter;
      EXPECT_EQ(found->run, expected->run) << actor << ":" << counter;
    }
  };
  // Actors start at 1, so (0,0) lies before every key. Actors stay at most 3 and counters below
  // 2^30, so (9, 2^30) lies after every key.
  check(0, 0);
  check(9, 1u << 30);
  for (const auto& [actor, counter] : keys) {
    check(actor, counter);
    check(actor, counter + 1);
    // Every counter is at least 1, so this never wraps.
    check(actor, counter - 1);
  }
}

TEST(RunIndex, FloorAgreesWithAnOrderedMap) {
  std::vector<Key> ascending;
  std::vector<Key> descending;
  for (std::uint64_t counter = 1; counter <= 1000; ++counter) {
    // Keys are 3, 6, … 3000 and 2998, 2995, … 1. Gaps of 3 put counter±1 strictly between
    // neighbours.
    ascending.emplace_back(1, counter * 3);
    descending.emplace_back(1, 3001 - counter * 3);
  }
  // A fixed seed keeps the scattered keys the same on every run.
  std::mt19937 random(7);
  std::vector<Key> scattered;
  std::map<Key, bool> taken;
  while (scattered.size() < 3000) {
    Key key{1 + random() % 3, 1 + random() % 100000};
    // Only new keys are kept, so no key is inserted twice.
    if (taken.emplace(key, true).second) {
      scattered.push_back(key);
    }
  }
  check_inserts("ascending", ascending);
  check_inserts("descending", descending);
  check_inserts("scattered over three actors", scattered);
  check_inserts("empty", {});
}

}  // namespace
}  // namespace crdt::detail
