// The table of waiting lists against a map model: random inserts and removals, many of them
// colliding (ids of few actors with nearby counters), through growth and back to empty.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "framework/crdt/detail/state_waiting.h"

namespace crdt::detail {
namespace {

TEST(LackedIndexTest, AgreesWithAMapThroughInsertsAndRemovals) {
  std::mt19937 random(5);
  LackedIndex index;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> model;
  auto random_id = [&] {
    return OpId{1 + random() % 3000, static_cast<std::uint32_t>(random() % 3)};
  };
  for (std::uint32_t step = 0; step < 40000; ++step) {
    OpId id = random_id();
    std::pair key{id.counter, id.actor};
    // Inserts outweigh removals first, then removals take over; the rest are taken at the end.
    if (random() % 100 < (step < 20000 ? 70u : 20u)) {
      std::uint32_t& value = index.at(id, step);
      auto [entry, inserted] = model.try_emplace(key, step);
      ASSERT_EQ(value, entry->second);
      if (random() % 2 == 0) {
        value = step + 1;
        entry->second = step + 1;
      }
    } else {
      auto found = model.find(key);
      auto taken = index.take(id);
      ASSERT_EQ(taken.has_value(), found != model.end()) << step;
      if (taken) {
        ASSERT_EQ(*taken, found->second);
        model.erase(found);
      }
    }
    if (step % 1000 == 0) {
      for (const auto& [entry, value] : model) {
        ASSERT_EQ(index.find(OpId{entry.first, entry.second}), value) << step;
      }
    }
  }
  for (const auto& [entry, value] : model) {
    ASSERT_EQ(index.take(OpId{entry.first, entry.second}), value);
  }
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.find(OpId{1, 0}), std::nullopt);
}

}  // namespace
}  // namespace crdt::detail
