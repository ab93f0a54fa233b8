// Local edits and lookups of one document: values, objects, lists, errors.
#include "framework/crdt/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace crdt {
namespace {

// Each test builds its own Document, but all of them address the same root map through this id,
// since Document::root() is what get, put and keys take for the top level.
const ObjectId root = Document::root();

TEST(DocumentTest, MapPutsAnswerEachScalarKindAndOverwrite) {
  Document document;
  // The cases cover the edges of each kind: a negative int64, the largest uint64, a non-ASCII
  // UTF-8 string and an empty string. The empty string must read back as a value, not as Nothing.
  std::vector<std::pair<std::string, Scalar>> cases = {
      {"text", Scalar{std::string("héllo")}},
      {"signed", Scalar{std::int64_t{-5}}},
      {"unsigned", Scalar{std::uint64_t{18446744073709551615u}}},
      {"flag", Scalar{true}},
      {"empty", Scalar{std::string()}},
  };
  for (const auto& [key, value] : cases) {
    ASSERT_TRUE(document.put(root, key, value));
  }
  for (const auto& [key, value] : cases) {
    EXPECT_EQ(document.get(root, key), Value{value}) << key;
  }
  // A key may change kind: the int64 stored under "signed" becomes the uint64 7 with no error.
  ASSERT_TRUE(document.put(root, "signed", Scalar{std::uint64_t{7}}));
  EXPECT_EQ(document.get(root, "signed"), Value{Scalar{std::uint64_t{7}}});
  // A key that was never put still answers successfully, with Nothing, rather than failing.
  EXPECT_EQ(document.get(root, "absent"), Value{Nothing{}});
  auto keys = document.keys(root);
  ASSERT_TRUE(keys);
  // The keys were put as text, signed, unsigned, flag, empty, but they come back in sorted order.
  EXPECT_EQ(*keys, (std::vector<std::string>{"empty", "flag", "signed", "text", "unsigned"}));
  // After delete_key the key reads exactly like one that was never set.
  ASSERT_TRUE(document.delete_key(root, "flag"));
  EXPECT_EQ(document.get(root, "flag"), Value{Nothing{}});
}

// put_object and insert_object return the new object's id, and get on the parent answers an
// ObjectRef pairing kind and id, so a reader knows how to address the child. Here a text sits
// inside a map and a map inside a list.
TEST(DocumentTest, NestedObjectsAreFoundByKindAndId) {
  Document document;
  auto editor = document.put_object(root, "editor", ObjectKind::Map);
  ASSERT_TRUE(editor);
  auto sql = document.put_object(*editor, "sql", ObjectKind::Text);
  ASSERT_TRUE(sql);
  auto connections = document.put_object(root, "connections", ObjectKind::List);
  ASSERT_TRUE(connections);
  EXPECT_EQ(document.get(root, "editor"), Value{(ObjectRef{ObjectKind::Map, *editor})});
  EXPECT_EQ(document.get(*editor, "sql"), Value{(ObjectRef{ObjectKind::Text, *sql})});
  // Index 0 is accepted on an empty list, so an insert index may equal the length.
  auto record = document.insert_object(*connections, 0, ObjectKind::Map);
  ASSERT_TRUE(record);
  ASSERT_TRUE(document.put(*record, "port", Scalar{std::int64_t{5432}}));
  EXPECT_EQ(document.get(*connections, 0), Value{(ObjectRef{ObjectKind::Map, *record})});
  EXPECT_EQ(document.get(*record, "port"), Value{Scalar{std::int64_t{5432}}});
  // Replacing the map by a scalar leaves the old object unreachable from the root.
  ASSERT_TRUE(document.put(root, "editor", Scalar{std::string("gone")}));
  EXPECT_EQ(document.get(root, "editor"), Value{Scalar{std::string("gone")}});
}

// Trace: insert b at 0 gives [b]; a at 0 gives [a,b]; d at 2, which equals the length, appends to
// give [a,b,d]; c at 2 gives [a,b,c,d]; delete_at 1 removes b, leaving [a,c,d] of length 3.
TEST(DocumentTest, ListInsertsAndDeletesKeepOrder) {
  Document document;
  auto list = *document.put_object(root, "items", ObjectKind::List);
  ASSERT_TRUE(document.insert(list, 0, Scalar{std::string("b")}));
  ASSERT_TRUE(document.insert(list, 0, Scalar{std::string("a")}));
  ASSERT_TRUE(document.insert(list, 2, Scalar{std::string("d")}));
  ASSERT_TRUE(document.insert(list, 2, Scalar{std::string("c")}));
  ASSERT_TRUE(document.delete_at(list, 1));
  EXPECT_EQ(document.length(list), 3u);
  std::vector<Value> values;
  // Index 3 is past the end, yet get succeeds and answers Nothing there, unlike an insert past the
  // end.
  for (std::size_t index = 0; index < 4; ++index) {
    values.push_back(*document.get(list, index));
  }
  EXPECT_EQ(values, (std::vector<Value>{Scalar{std::string("a")}, Scalar{std::string("c")},
                                        Scalar{std::string("d")}, Nothing{}}));
}

// Every call here names the wrong kind of object, an id no object has, or an index out of range.
// Each must fail and change nothing, and the final check shows the text is still empty after the
// refused splices.
TEST(DocumentTest, WrongKindsAndBadIdsAreErrors) {
  Document document;
  auto list = *document.put_object(root, "list", ObjectKind::List);
  auto text = *document.put_object(root, "text", ObjectKind::Text);
  // Counter 99 with a random actor names no object this document created.
  ObjectId unknown{99, ActorId::random()};
  EXPECT_FALSE(document.get(list, "key"));
  EXPECT_FALSE(document.put(text, "key", Scalar{true}));
  // A numeric index is refused on a map.
  EXPECT_FALSE(document.get(root, std::size_t{0}));
  EXPECT_FALSE(document.insert(text, 0, Scalar{true}));
  EXPECT_FALSE(document.splice_text(list, 0, 0, "x"));
  // A map has no length.
  EXPECT_FALSE(document.length(root));
  EXPECT_FALSE(document.get(unknown, "key"));
  EXPECT_FALSE(document.text(unknown));
  // An empty list accepts inserts only at index 0, its length.
  EXPECT_FALSE(document.insert(list, 1, Scalar{true}));
  // Deletion needs an index below the length, so nothing can be deleted from an empty list.
  EXPECT_FALSE(document.delete_at(list, 0));
  // The splice position may not exceed the text's length, which is 0 here.
  EXPECT_FALSE(document.splice_text(text, 1, 0, "x"));
  // Deleting one character from an empty text is refused.
  EXPECT_FALSE(document.splice_text(text, 0, 1, ""));
  // The inserted text must be valid UTF-8, and 0xFF never occurs in it.
  EXPECT_FALSE(document.splice_text(text, 0, 0, "\xff"));
  EXPECT_EQ(document.text(text), "");
}

// Edits stay pending until a commit, which seals all of them into one change. heads(),
// changes_since and history_from also seal pending edits before answering.
TEST(DocumentTest, CommitSealsPendingOperationsIntoOneChange) {
  Document document;
  // With nothing pending, commit yields no hash and the document has no heads.
  EXPECT_FALSE(document.commit());
  EXPECT_TRUE(document.heads().empty());
  ASSERT_TRUE(document.put(root, "a", Scalar{true}));
  ASSERT_TRUE(document.put(root, "b", Scalar{false}));
  auto first = document.commit();
  ASSERT_TRUE(first);
  // Both puts went into one change, so the history has one entry and its hash is the only head.
  EXPECT_EQ(document.heads(), std::vector<ChangeHash>{*first});
  EXPECT_EQ(document.history_size(), 1u);
  ASSERT_TRUE(document.put(root, "a", Scalar{false}));
  auto heads = document.heads();  // commits the pending put
  ASSERT_EQ(heads.size(), 1u);
  // The sealed change builds on the first, so only it remains as a head.
  EXPECT_NE(heads[0], *first);
  EXPECT_EQ(document.history_size(), 2u);
  // changes_since answers the changes not reachable from the given heads: here only the new one,
  // and with no heads, all of them.
  EXPECT_EQ(document.changes_since(std::vector<ChangeHash>{*first}).size(), 1u);
  EXPECT_EQ(document.changes_since({}).size(), 2u);
}

// Actors are fixed to 1 and 2 so that the winner between these concurrent puts is known in
// advance. The puts are still pending when changes_since seals and exports them.
TEST(DocumentTest, ConcurrentPutsKeepEveryValueAndAgreeOnTheWinner) {
  Document left(ActorId{{1}});
  Document right(ActorId{{2}});
  ASSERT_TRUE(left.put(root, "name", Scalar{std::string("left")}));
  ASSERT_TRUE(right.put(root, "name", Scalar{std::string("right")}));
  auto from_left = left.changes_since({});
  auto from_right = right.changes_since({});
  ASSERT_TRUE(left.apply_changes(from_right));
  ASSERT_TRUE(right.apply_changes(from_left));
  // Equal counters: the greater actor wins on both sides; the loser stays visible.
  EXPECT_EQ(left.get(root, "name"), Value{Scalar{std::string("right")}});
  EXPECT_EQ(right.get(root, "name"), Value{Scalar{std::string("right")}});
  auto all = left.get_all(root, "name");
  ASSERT_TRUE(all);
  // get_all lists the winner first, then the losing value.
  EXPECT_EQ(*all, (std::vector<Value>{Scalar{std::string("right")}, Scalar{std::string("left")}}));
  // Each replica now holds both concurrent changes as its two heads.
  EXPECT_EQ(left.heads(), right.heads());
  // A later put supersedes both.
  ASSERT_TRUE(left.put(root, "name", Scalar{std::string("settled")}));
  // Left's new put builds on both heads, so it overwrites both values.
  // changes_since(right.heads()) sends only what right lacks.
  ASSERT_TRUE(right.apply_changes(left.changes_since(right.heads())));
  EXPECT_EQ(right.get_all(root, "name"), (std::vector<Value>{Scalar{std::string("settled")}}));
}

// History: a1 <- a2 <- a3 and, concurrently, a1 <- b1 <- b2; a4 merges a3 and b2.
TEST(DocumentTest, ChangesSinceAnswersWhatTheGivenHeadsCannotReach) {
  Document a(ActorId{{1}});
  Document b(ActorId{{2}});
  std::map<std::string, ChangeHash> hashes;
  std::map<std::string, ChangeBytes> bytes;
  // Records each named change's hash and bytes. history_from(history_size() - 1) returns just the
  // change committed above.
  auto edit = [&](Document& document, const std::string& name) {
    ASSERT_TRUE(document.put(root, name, Scalar{true}));
    hashes[name] = *document.commit();
    bytes[name] = document.history_from(document.history_size() - 1).at(0);
  };
  edit(a, "a1");
  // b starts from a1, so b1 and b2 build on it while a2 and a3 do not see them.
  ASSERT_TRUE(b.apply_changes(a.changes_since({})));
  edit(a, "a2");
  edit(a, "a3");
  edit(b, "b1");
  edit(b, "b2");
  // b's export also contains a1, which a already holds.
  ASSERT_TRUE(a.apply_changes(b.changes_since({})));
  // a4 builds on both of a's heads at this point, a3 and b2.
  edit(a, "a4");
  auto history = a.history_from(0);
  // An invented hash for the cases below, which expect it to be ignored: alone it answers
  // everything, and beside a3 it answers the same as a3 alone.
  hashes["unknown"].bytes.fill(7);

  struct Case {
    std::vector<std::string> since;
    std::set<std::string> missing;
  };
  // Trace for {b2}: b2 reaches b1 and a1, so a2, a3 and a4 are missing. For {a1, a4}: a4 reaches
  // every change, so nothing is missing.
  const std::vector<Case> cases = {
      {{}, {"a1", "a2", "a3", "a4", "b1", "b2"}},
      {{"a4"}, {}},
      {{"a3", "b2"}, {"a4"}},
      {{"a3"}, {"b1", "b2", "a4"}},
      {{"b2"}, {"a2", "a3", "a4"}},
      {{"a2", "b1"}, {"a3", "b2", "a4"}},
      {{"a1"}, {"a2", "a3", "b1", "b2", "a4"}},
      {{"a1", "a4"}, {}},
      {{"unknown"}, {"a1", "a2", "a3", "a4", "b1", "b2"}},
      {{"unknown", "a3"}, {"b1", "b2", "a4"}},
  };
  for (const Case& test : cases) {
    std::vector<ChangeHash> since;
    std::string label;
    for (const std::string& name : test.since) {
      since.push_back(hashes.at(name));
      label += name + " ";
    }
    auto answer = a.changes_since(since);
    std::set<std::string> missing;
    // A name counts as answered when its exact bytes appear in the answer. The size check that
    // follows rules out any extra change.
    for (const auto& [name, change] : bytes) {
      if (std::find(answer.begin(), answer.end(), change) != answer.end()) {
        missing.insert(name);
      }
    }
    EXPECT_EQ(missing, test.missing) << "since " << label;
    EXPECT_EQ(answer.size(), test.missing.size()) << "since " << label;
    // In history order, so dependencies come first.
    std::vector<std::size_t> positions;
    // A change's position in a's full history; ascending positions mean each dependency is sent
    // before the changes that build on it.
    for (const ChangeBytes& change : answer) {
      positions.push_back(static_cast<std::size_t>(
          std::find(history.begin(), history.end(), change) - history.begin()));
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "since " << label;
  }
}

TEST(DocumentTest, ChangesWaitForMissingDependenciesAndDuplicatesAreIgnored) {
  Document source;
  auto text = *source.put_object(root, "t", ObjectKind::Text);
  source.commit();
  ASSERT_TRUE(source.splice_text(text, 0, 0, "ab"));
  source.commit();
  ASSERT_TRUE(source.splice_text(text, 2, 0, "c"));
  // The last splice was never committed, so changes_since seals it, which gives three changes.
  auto changes = source.changes_since({});
  ASSERT_EQ(changes.size(), 3u);
  Document target;
  // Both changes build on changes[0], which target lacks, so both wait and none of their edits
  // shows.
  ASSERT_TRUE(target.apply_changes(std::vector<ChangeBytes>{changes[2], changes[1]}));
  EXPECT_EQ(target.waiting_changes(), 2u);
  EXPECT_EQ(target.get(root, "t"), Value{Nothing{}});
  // changes[0] is sent twice and changes[1] again while it is already waiting. The duplicates are
  // ignored, the waiting changes are released, and the history holds three changes.
  ASSERT_TRUE(target.apply_changes(std::vector<ChangeBytes>{changes[0], changes[0], changes[1]}));
  EXPECT_EQ(target.waiting_changes(), 0u);
  EXPECT_EQ(target.text(text), "abc");
  EXPECT_EQ(target.heads(), source.heads());
  EXPECT_EQ(target.history_size(), 3u);
}

// A change names a dependency by its author, its last counter and the first bytes of its
// hash; a change of that author and counter with other bytes is not the one it was made on.
TEST(DocumentTest, ADependencyWhoseHashDiffersIsNotTaken) {
  Document source(ActorId{{1}});
  auto text = *source.put_object(root, "t", ObjectKind::Text);
  auto first = *source.commit();
  ASSERT_TRUE(source.splice_text(text, 0, 0, "a"));
  source.commit();
  auto changes = source.changes_since({});
  ASSERT_EQ(changes.size(), 2u);
  ChangeBytes second = changes[1];
  // Locates the first four bytes of the first change's hash inside the second change's encoding,
  // which is where the second change names it as a dependency. The line below then alters one bit
  // of them.
  auto check =
      std::search(second.begin(), second.end(), first.bytes.begin(), first.bytes.begin() + 4);
  ASSERT_NE(check, second.end());
  *check ^= 0x01;
  Document target;
  // changes[0] applies, but the altered change names a hash that does not match it, so it waits
  // rather than applying.
  ASSERT_TRUE(target.apply_changes(std::vector<ChangeBytes>{changes[0], second}));
  EXPECT_EQ(target.waiting_changes(), 1u);
  EXPECT_EQ(target.history_size(), 1u);
  // The genuine second change applies on top of changes[0].
  ASSERT_TRUE(target.apply_changes(std::vector<ChangeBytes>{changes[1]}));
  EXPECT_EQ(target.text(text), "a");
  EXPECT_EQ(target.heads(), source.heads());
}

// Typing sends one change per keystroke: hashes, dependency and op included, it stays small.
TEST(DocumentTest, AKeystrokeChangeIsAtMostFortyBytes) {
  Document document(ActorId{{1}});
  auto text = *document.put_object(root, "t", ObjectKind::Text);
  document.commit();
  // Each index equals the current length, so every keystroke appends and is committed as its own
  // change.
  for (std::size_t index = 0; index < 300; ++index) {
    ASSERT_TRUE(document.splice_text(text, index, 0, "x"));
    document.commit();
  }
  ASSERT_TRUE(document.splice_text(text, 150, 1, ""));
  document.commit();
  // Position 0 is the change that made the text, so 300 inserts plus one deletion remain.
  auto changes = document.history_from(1);
  ASSERT_EQ(changes.size(), 301u);
  for (const ChangeBytes& change : changes) {
    EXPECT_LE(change.size(), 40u);
  }
}

TEST(DocumentTest, MalformedChangesAreRefused) {
  Document source;
  ASSERT_TRUE(source.put(root, "k", Scalar{std::int64_t{1}}));
  ChangeBytes good = source.changes_since({}).at(0);
  // Empty bytes, a single byte and a change cut short by one byte, joined below by one with a bit
  // flipped in byte 1 and one with an extra trailing byte.
  std::vector<ChangeBytes> bad = {{}, {'C'}, ChangeBytes(good.begin(), good.end() - 1)};
  ChangeBytes flipped = good;
  flipped[1] ^= 0x40;
  bad.push_back(flipped);
  ChangeBytes trailing = good;
  trailing.push_back(0);
  bad.push_back(trailing);
  ASSERT_TRUE(source.put(root, "k", Scalar{std::int64_t{2}}));
  // history_from seals the pending put, so position 1 holds the change that sets k to 2, which
  // builds on good.
  ChangeBytes next = source.history_from(1).at(0);
  for (const ChangeBytes& bytes : bad) {
    Document target;
    EXPECT_FALSE(target.apply_changes(std::vector<ChangeBytes>{bytes}));
    EXPECT_EQ(target.history_size(), 0u);
    // Within a batch (applied in counter order, whatever its order) the malformed change is
    // answered and the well-formed ones around it are applied.
    Document batch_target;
    // The call fails because of the malformed change, yet good and next are both applied and k
    // reads 2.
    EXPECT_FALSE(batch_target.apply_changes(std::vector<ChangeBytes>{next, bytes, good}));
    EXPECT_EQ(batch_target.history_size(), 2u);
    EXPECT_EQ(batch_target.get(root, "k"), Value{Scalar{std::int64_t{2}}});
  }
}

}  // namespace
}  // namespace crdt
