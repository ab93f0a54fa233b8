// Replicas edit concurrently and exchange changes in random orders, with duplicates and
// delays, some of them saved and reopened between rounds; once every change reached every
// replica they must hold the same values, texts and heads, and so must their saved-and-loaded
// copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "framework/crdt/document.h"
#include "framework/crdt/tests/dump.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

class Replicas {
 public:
  // Each replica gets index + 1 in the first byte of its actor, so actors stay distinct: replica
  // 2, for example, gets first byte 3. All picks, shuffles and deliveries draw from the one
  // generator seeded here, so a failing seed replays the same run.
  Replicas(std::size_t count, std::uint32_t seed) : random_(seed) {
    for (std::size_t index = 0; index < count; ++index) {
      ActorId actor;
      actor.bytes[0] = static_cast<std::uint8_t>(index + 1);
      documents_.emplace_back(actor);
    }
  }

  Document& at(std::size_t index) { return documents_[index]; }
  std::size_t size() const { return documents_.size(); }
  std::mt19937& random() { return random_; }

  // Gives a uniform value in [0, bound - 1], so bound must be at least 1. Every caller below
  // passes a replica count, a positive constant, a length plus one, or a length already checked to
  // be non-zero.
  std::size_t pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  // Some changes of some replicas reach one replica, shuffled and partly repeated.
  void deliver_some() {
    // The target may also be one of the sources, so its own changes come back to it as duplicates.
    Document& target = documents_[pick(size())];
    std::vector<ChangeBytes> batch;
    for (Document& source : documents_) {
      auto changes = source.changes_since({});
      for (const ChangeBytes& change : changes) {
        // Each change joins the batch one time in three, and one time in four of those it joins
        // twice. The batch therefore has both gaps and repeats; apply_changes must still succeed
        // by holding back changes whose dependencies are absent.
        if (pick(3) == 0) {
          batch.push_back(change);
          if (pick(4) == 0) {
            batch.push_back(change);
          }
        }
      }
    }
    // Shuffling lets a change arrive before the changes it depends on, within one batch as well as
    // across batches.
    std::shuffle(batch.begin(), batch.end(), random_);
    ASSERT_TRUE(target.apply_changes(batch));
  }

  // What one replica lacks of another's changes, asked for by its heads.
  void deliver_missing() {
    // Source and target may be the same replica.
    Document& source = documents_[pick(size())];
    Document& target = documents_[pick(size())];
    ASSERT_TRUE(target.apply_changes(source.changes_since(target.heads())));
  }

  // Some replicas are saved and reopened: their history stays unread until a change needs it.
  void reopen_some() {
    for (Document& document : documents_) {
      if (pick(3) == 0) {
        // The replica is reloaded under its own actor, so its later edits continue that actor's
        // counters instead of starting a new writer.
        auto reopened = Document::load(document.save(), document.actor());
        ASSERT_TRUE(reopened) << reopened.error();
        document = std::move(*reopened);
      }
    }
  }

  void deliver_all() {
    std::vector<ChangeBytes> everything;
    for (Document& source : documents_) {
      auto changes = source.changes_since({});
      everything.insert(everything.end(), changes.begin(), changes.end());
    }
    for (Document& target : documents_) {
      // Each target gets the changes of all replicas in its own shuffled order. Every dependency
      // is then in the batch, so no change may be left waiting afterwards.
      std::vector<ChangeBytes> batch = everything;
      std::shuffle(batch.begin(), batch.end(), random_);
      ASSERT_TRUE(target.apply_changes(batch));
      ASSERT_EQ(target.waiting_changes(), 0u);
    }
  }

 private:
  std::mt19937 random_;
  std::vector<Document> documents_;
};

// Returns the object stored at the key, and nullopt when the key is missing or holds a scalar.
std::optional<ObjectRef> object_at(const Document& document, const ObjectId& map,
                                   std::string_view key) {
  auto value = document.get(map, key);
  if (value) {
    if (const auto* object = std::get_if<ObjectRef>(&*value)) {
      return *object;
    }
  }
  return std::nullopt;
}

std::string random_text(Replicas& replicas) {
  // The pieces mix one-, two-, three- and four-byte UTF-8 characters and a newline, so splices
  // meet characters of different byte widths. Each text has one to three pieces.
  static const std::vector<std::string> pieces = {"a", "b", "c", "é", "€", "😀", "xyz", "\n"};
  std::string out;
  std::size_t count = 1 + replicas.pick(3);
  for (std::size_t index = 0; index < count; ++index) {
    out += pieces[replicas.pick(pieces.size())];
  }
  return out;
}

void random_edit(Replicas& replicas, Document& document) {
  auto text = object_at(document, root, "text");
  auto list = object_at(document, root, "list");
  // The eight outcomes split as follows: scalar put 1/8, nested map 1/8, list insert 2/8, list
  // delete 1/8, and text splice 3/8 (cases 5 to 7 fall to default).
  switch (replicas.pick(8)) {
    case 0: {
      static const std::vector<std::string> keys = {"a", "b", "c"};
      Scalar value = replicas.pick(2) == 0 ? Scalar{static_cast<std::int64_t>(replicas.pick(100))}
                                           : Scalar{random_text(replicas)};
      ASSERT_TRUE(document.put(root, keys[replicas.pick(keys.size())], value));
      break;
    }
    case 1: {
      auto nested = object_at(document, root, "nested");
      // One time in four a fresh map replaces "nested" even when one exists. Replicas therefore
      // race to create maps at one key, and "flag" puts may land on a map that loses the race.
      if (!nested || nested->kind != ObjectKind::Map || replicas.pick(4) == 0) {
        ASSERT_TRUE(document.put_object(root, "nested", ObjectKind::Map));
      } else {
        ASSERT_TRUE(document.put(nested->id, "flag", Scalar{replicas.pick(2) == 0}));
      }
      break;
    }
    case 2:
    case 3: {
      if (!list) {
        return;
      }
      std::size_t length = *document.length(list->id);
      // An index equal to the length appends to the end of the list.
      std::size_t index = replicas.pick(length + 1);
      if (replicas.pick(3) == 0) {
        auto record = document.insert_object(list->id, index, ObjectKind::Map);
        ASSERT_TRUE(record);
        ASSERT_TRUE(document.put(*record, "id", Scalar{std::uint64_t{replicas.pick(1000)}}));
      } else {
        ASSERT_TRUE(document.insert(list->id, index, Scalar{random_text(replicas)}));
      }
      break;
    }
    case 4: {
      if (!list || *document.length(list->id) == 0) {
        return;
      }
      // The length is checked above to be non-zero, so the picked index lies in [0, length - 1].
      ASSERT_TRUE(document.delete_at(list->id, replicas.pick(*document.length(list->id))));
      break;
    }
    default: {
      if (!text) {
        return;
      }
      std::size_t length = *document.length(text->id);
      // Every third splice types at the very front: many concurrent inserts at one place.
      std::size_t position = replicas.pick(3) == 0 ? 0 : replicas.pick(length + 1);
      // At most three elements are deleted, and never past the end. For example, length 5 and
      // position 4 give min(1, 3) + 1 = 2, so 0 or 1 is deleted.
      std::size_t deleted = replicas.pick(std::min<std::size_t>(length - position, 3) + 1);
      ASSERT_TRUE(document.splice_text(text->id, position, deleted, random_text(replicas)));
      break;
    }
  }
}

// Replicas that all hold a root with a text ("text") and a list ("list").
Replicas started_replicas(std::size_t count, std::uint32_t seed) {
  // Only replica 0 creates the text and the list, and deliver_all then hands them to everyone. All
  // replicas thus edit the same two objects, rather than concurrent objects competing for one key.
  Replicas replicas(count, seed);
  EXPECT_TRUE(replicas.at(0).put_object(root, "text", ObjectKind::Text));
  EXPECT_TRUE(replicas.at(0).put_object(root, "list", ObjectKind::List));
  replicas.deliver_all();
  return replicas;
}

class ConvergenceTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ConvergenceTest, ReplicasConvergeWhateverTheDeliveryOrder) {
  std::uint32_t seed = GetParam();
  // The replica count varies with the seed: seed 1 gives 4 replicas, seed 2 gives 5, and seed 3
  // gives 3.
  Replicas replicas = started_replicas(3 + seed % 3, seed);
  for (int round = 0; round < 60; ++round) {
    for (std::size_t index = 0; index < replicas.size(); ++index) {
      std::size_t edits = replicas.pick(4);
      for (std::size_t edit = 0; edit < edits; ++edit) {
        random_edit(replicas, replicas.at(index));
        // An ASSERT inside a helper returns only from that helper, so the test checks for fatal
        // failures itself before going on.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      }
      // Commits happen only half the time, so some rounds end with a replica's edits not yet
      // committed.
      if (replicas.pick(2) == 0) {
        replicas.at(index).commit();
      }
    }
    replicas.deliver_some();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  replicas.deliver_all();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  std::string expected = dump(replicas.at(0), root, ObjectKind::Map);
  auto heads = replicas.at(0).heads();
  // Requiring more than 30 changes keeps the test from passing on a history too short to exercise
  // much.
  EXPECT_GT(replicas.at(0).history_size(), 30u);
  for (std::size_t index = 0; index < replicas.size(); ++index) {
    Document& document = replicas.at(index);
    EXPECT_EQ(dump(document, root, ObjectKind::Map), expected) << "replica " << index;
    EXPECT_EQ(document.heads(), heads) << "replica " << index;
    // The copy is loaded without an actor; only its values and heads are compared.
    auto loaded = Document::load(document.save());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(dump(*loaded, root, ObjectKind::Map), expected) << "loaded replica " << index;
    EXPECT_EQ(loaded->heads(), heads) << "loaded replica " << index;
  }
}

TEST_P(ConvergenceTest, ReplicasConvergeWhenReopenedBetweenRounds) {
  Replicas replicas = started_replicas(3, GetParam());
  for (int round = 0; round < 40; ++round) {
    for (std::size_t index = 0; index < replicas.size(); ++index) {
      std::size_t edits = replicas.pick(4);
      for (std::size_t edit = 0; edit < edits; ++edit) {
        random_edit(replicas, replicas.at(index));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      }
    }
    replicas.reopen_some();
    if (replicas.pick(2) == 0) {
      replicas.deliver_missing();
    } else {
      replicas.deliver_some();
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  replicas.reopen_some();
  replicas.deliver_all();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  std::string expected = dump(replicas.at(0));
  auto heads = replicas.at(0).heads();
  auto history = replicas.at(0).changes_since({});
  // Sorting makes the comparison ignore the order in which each replica exports its history.
  std::sort(history.begin(), history.end());
  for (std::size_t index = 0; index < replicas.size(); ++index) {
    Document& document = replicas.at(index);
    EXPECT_EQ(dump(document), expected) << "replica " << index;
    EXPECT_EQ(document.heads(), heads) << "replica " << index;
    auto reopened = Document::load(document.save());
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(dump(*reopened), expected) << "reopened replica " << index;
    EXPECT_EQ(reopened->heads(), heads) << "reopened replica " << index;
    // The reloaded copy must hold nothing beyond its heads.
    EXPECT_TRUE(reopened->changes_since(heads).empty());
    auto exported = reopened->changes_since({});
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, history) << "reopened replica " << index;
  }
}

// A history of concurrent writers delivered to a fresh replica in reverse, shuffled (with
// repeats) and author-by-author order, all at once or one change per call, ends at the values
// and heads of causal delivery; a change waits until its last missing dependency arrives.
TEST_P(ConvergenceTest, DeliveryOrderNeverChangesTheOutcome) {
  Replicas replicas = started_replicas(3, GetParam());
  for (int round = 0; round < 25; ++round) {
    for (std::size_t index = 0; index < replicas.size(); ++index) {
      random_edit(replicas, replicas.at(index));
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      replicas.at(index).commit();
    }
    replicas.deliver_some();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  replicas.deliver_all();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  Document& source = replicas.at(0);
  const auto causal = source.changes_since({});
  const std::string expected = dump(source);
  const auto heads = source.heads();

  std::vector<ChangeBytes> reversed(causal.rbegin(), causal.rend());
  std::vector<ChangeBytes> shuffled = causal;
  // The first third of the changes is appended again before shuffling. With 30 changes, for
  // example, this order holds 40.
  shuffled.insert(shuffled.end(), causal.begin(), causal.begin() + causal.size() / 3);
  std::shuffle(shuffled.begin(), shuffled.end(), replicas.random());
  // The author's bytes follow the magic and version byte.
  std::vector<ChangeBytes> by_author = causal;
  // Byte 2 is the first byte of the author, so changes are sorted by author, highest first. Being
  // a stable sort, it keeps each author's changes in causal order, while changes depending on
  // lower authors must wait.
  std::stable_sort(by_author.begin(), by_author.end(),
                   [](const auto& left, const auto& right) { return left[2] > right[2]; });
  const std::pair<const char*, const std::vector<ChangeBytes>*> orders[] = {
      {"causal", &causal},
      {"reverse", &reversed},
      {"shuffled", &shuffled},
      {"author by author", &by_author}};
  for (const auto& [name, changes] : orders) {
    for (bool one_by_one : {false, true}) {
      SCOPED_TRACE(std::string(name) + (one_by_one ? ", one change per call" : ", at once"));
      // 0xEE lies outside the actor bytes the replicas use, so the target never shares an actor
      // with a source.
      Document target(ActorId{{0xEE}});
      if (one_by_one) {
        for (std::size_t index = 0; index < changes->size(); ++index) {
          // This check runs just before the last change in reverse order is applied, which is the
          // causally first change.
          if (changes == &reversed && index + 1 == changes->size()) {
            // Every change descends from the first: none could be applied before it.
            EXPECT_EQ(target.waiting_changes(), changes->size() - 1);
          }
          // Each call receives a span of exactly one change.
          ASSERT_TRUE(target.apply_changes(std::span(&(*changes)[index], 1)));
        }
      } else {
        ASSERT_TRUE(target.apply_changes(*changes));
      }
      EXPECT_EQ(target.waiting_changes(), 0u);
      EXPECT_EQ(target.history_size(), causal.size());
      EXPECT_EQ(dump(target), expected);
      EXPECT_EQ(target.heads(), heads);
    }
  }
}

// The test runs with seeds 1 through 20; the range excludes its upper end.
INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceTest, ::testing::Range(1u, 21u));

TEST(ConvergenceTest, ConcurrentTypingAtOnePlaceKeepsEachWritersRunTogether) {
  std::vector<Document> writers;
  for (std::uint8_t index = 1; index <= 4; ++index) {
    writers.emplace_back(ActorId{{index}});
  }
  // Only writer 0 creates the text. The others receive it through base, so all four type into one
  // object.
  auto text = *writers[0].put_object(root, "t", ObjectKind::Text);
  auto base = writers[0].changes_since({});
  for (std::size_t index = 1; index < writers.size(); ++index) {
    ASSERT_TRUE(writers[index].apply_changes(base));
  }
  const std::vector<std::string> words = {"one", "two", "three", "four"};
  for (std::size_t index = 0; index < writers.size(); ++index) {
    for (char letter : words[index]) {
      std::size_t end = *writers[index].length(text);
      // Each writer appends at the end of its own copy. While copies are apart, every writer's
      // first letter goes into the same empty place.
      ASSERT_TRUE(writers[index].splice_text(text, end, 0, std::string(1, letter)));
      writers[index].commit();
    }
  }
  std::string merged;
  for (Document& target : writers) {
    for (Document& source : writers) {
      ASSERT_TRUE(target.apply_changes(source.changes_since({})));
    }
    if (merged.empty()) {
      merged = *target.text(text);
    }
    EXPECT_EQ(target.text(text), merged);
  }
  // Interleaving would break words apart: each writer's word appears whole.
  for (const std::string& word : words) {
    EXPECT_NE(merged.find(word), std::string::npos) << merged;
  }
  // The four words have 3 + 3 + 5 + 4 = 15 bytes, so every letter survives the merge exactly once.
  EXPECT_EQ(merged.size(), 15u);
}

}  // namespace
}  // namespace crdt
