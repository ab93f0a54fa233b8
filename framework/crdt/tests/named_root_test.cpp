// Root objects addressed by name: replicas that first use one concurrently share it, and a
// change naming it never waits for its creation.
#include "framework/crdt/document.h"

#include <gtest/gtest.h>

#include <span>

namespace crdt {
namespace {

// Every change of `from` that `to` lacks, as a replica reading the other's files gets them.
void send(Document& from, Document& to) {
  // Sends only what `to` lacks: the changes of `from` that `to.heads()` does not already cover. A
  // failing apply ends this helper but not the calling test; gtest still records the failure.
  ASSERT_TRUE(to.apply_changes(from.changes_since(to.heads())));
}

// Reads every element as a string scalar. An object unknown to `document` has no length, so it
// yields an empty vector. Any element of another type makes `std::get` throw.
std::vector<std::string> list_items(const Document& document, const ObjectId& list) {
  std::vector<std::string> items;
  for (std::size_t index = 0; index < document.length(list).value_or(0); ++index) {
    items.push_back(std::get<std::string>(std::get<Scalar>(*document.get(list, index))));
  }
  return items;
}

// For each kind, two replicas get the same id from `ensure_named_root` before exchanging anything.
// Each then writes concurrently and sends to the other, and both must end with the same heads and
// the same content.
TEST(NamedRootTest, ConcurrentFirstUsesAreOneObjectOnEveryReplica) {
  struct Case {
    const char* name;
    ObjectKind kind;
  };
  for (const Case& item : {Case{"sql", ObjectKind::Text}, Case{"connections", ObjectKind::List},
                           Case{"settings", ObjectKind::Map}}) {
    Document left;
    Document right;
    // No change has passed between `left` and `right` yet, so equal ids can come only from the
    // name and kind.
    const ObjectId id = left.ensure_named_root(item.name, item.kind);
    EXPECT_EQ(right.ensure_named_root(item.name, item.kind), id) << item.name;
    auto write = [&](Document& document, std::string_view word) {
      switch (item.kind) {
        case ObjectKind::Text:
          ASSERT_TRUE(document.splice_text(id, 0, 0, word));
          break;
        case ObjectKind::List:
          ASSERT_TRUE(document.insert(id, 0, std::string(word)));
          break;
        case ObjectKind::Map:
          ASSERT_TRUE(document.put(id, word, std::string(word)));
          break;
      }
    };
    write(left, "left");
    write(right, "right");
    // After this send, `right` holds everything; the send back carries only what `left` lacks.
    send(left, right);
    send(right, left);
    EXPECT_EQ(left.heads(), right.heads()) << item.name;
    switch (item.kind) {
      case ObjectKind::Text: {
        const std::string text = left.text(id).value();
        // 9 is "left" (4) plus "right" (5). Both words were inserted at 0 concurrently, so only
        // their presence is checked, not their order.
        EXPECT_EQ(text.size(), 9u) << text;
        EXPECT_NE(text.find("left"), std::string::npos) << text;
        EXPECT_NE(text.find("right"), std::string::npos) << text;
        EXPECT_EQ(right.text(id).value(), text);
        break;
      }
      case ObjectKind::List:
        // Both inserts at index 0 are kept as two items. Their order is not fixed, only the same
        // on both replicas.
        EXPECT_EQ(list_items(left, id).size(), 2u);
        EXPECT_EQ(list_items(right, id), list_items(left, id));
        break;
      case ObjectKind::Map:
        // Different keys do not conflict, so both survive; the test expects `keys` to list them in
        // this order.
        EXPECT_EQ(left.keys(id).value(), (std::vector<std::string>{"left", "right"}));
        EXPECT_EQ(right.keys(id).value(), left.keys(id).value());
        break;
    }
  }
}

TEST(NamedRootTest, NamesAndKindsNameDifferentObjects) {
  Document document;
  const ObjectId sql = document.ensure_named_root("sql", ObjectKind::Text);
  const ObjectId other = document.ensure_named_root("notes", ObjectKind::Text);
  // The same name with another kind must name a separate object.
  const ObjectId list = document.ensure_named_root("sql", ObjectKind::List);
  EXPECT_NE(sql, other);
  EXPECT_NE(sql, list);
  ASSERT_TRUE(document.splice_text(sql, 0, 0, "a"));
  ASSERT_TRUE(document.splice_text(other, 0, 0, "b"));
  ASSERT_TRUE(document.insert(list, 0, std::string("c")));
  EXPECT_EQ(document.text(sql).value(), "a");
  EXPECT_EQ(document.text(other).value(), "b");
  EXPECT_FALSE(document.text(list).has_value()) << "a list is not a text";
  // `named_root` only computes the id. A document that never ensured or received it has no such
  // object.
  EXPECT_FALSE(Document().text(Document::named_root("sql", ObjectKind::Text)).has_value())
      << "never used here: unknown until created";
}

// A writer's log holds its own changes: a reader that gets them without the creation (or
// with it after them) applies them at once, building the creation from the dependency.
TEST(NamedRootTest, ChangesNamingAnUncreatedRootApplyWithoutWaiting) {
  Document writer;
  const ObjectId sql = writer.ensure_named_root("sql", ObjectKind::Text);
  // "SELECT 1" is 8 characters, so the later splice at 8 appends ";".
  ASSERT_TRUE(writer.splice_text(sql, 0, 0, "SELECT 1"));
  writer.commit();
  ASSERT_TRUE(writer.splice_text(sql, 8, 0, ";"));
  auto changes = writer.changes_since({});
  // The changes are the creation, the committed splice and the still-pending ";". The reader gets
  // the first one last.
  ASSERT_EQ(changes.size(), 3u);
  Document reader;
  ASSERT_TRUE(reader.apply_changes(std::span(changes).subspan(1)));
  // No change is held back waiting for the missing creation.
  EXPECT_EQ(reader.waiting_changes(), 0u);
  EXPECT_EQ(reader.text(sql).value(), "SELECT 1;");
  ASSERT_TRUE(reader.apply_changes(std::span(changes).first(1)));
  EXPECT_EQ(reader.heads(), writer.heads());
  // Equal sizes mean the late creation is recognised and not counted twice.
  EXPECT_EQ(reader.history_size(), writer.history_size()) << "the creation arriving is known";
}

TEST(NamedRootTest, SavedDocumentsKeepNamedRootsAndTheirHistory) {
  Document writer;
  const ObjectId sql = writer.ensure_named_root("sql", ObjectKind::Text);
  const ObjectId list = writer.ensure_named_root("connections", ObjectKind::List);
  // 300 one-character appends, each its own change, give the history a long run.
  for (int index = 0; index < 300; ++index) {
    ASSERT_TRUE(writer.splice_text(sql, static_cast<std::size_t>(index), 0, "x"));
    writer.commit();
  }
  ASSERT_TRUE(writer.insert(list, 0, std::string("profile")));
  // Saved twice: the second save writes the first one's history back with a tail.
  auto first = Document::load(writer.save()).value();
  // The change made after the first load is what the second save must carry along with the loaded
  // history.
  ASSERT_TRUE(first.splice_text(sql, 0, 0, "y"));
  auto loaded = Document::load(first.save()).value();
  EXPECT_EQ(loaded.text(sql).value(), "y" + std::string(300, 'x'));
  EXPECT_EQ(list_items(loaded, list), std::vector<std::string>{"profile"});
  // An existing root is found rather than created again.
  EXPECT_EQ(loaded.ensure_named_root("sql", ObjectKind::Text), sql);
  EXPECT_EQ(loaded.history_size(), first.history_size()) << "ensuring an existing root adds nothing";
  Document replayed;
  // Replaying the loaded history from nothing must rebuild the same text and heads.
  ASSERT_TRUE(replayed.apply_changes(loaded.changes_since({})));
  EXPECT_EQ(replayed.text(sql).value(), loaded.text(sql).value());
  EXPECT_EQ(replayed.heads(), loaded.heads());
}

}  // namespace
}  // namespace crdt
