// Text objects against a plain code-point string model, and the diffing splice.
#include <gtest/gtest.h>

#include <random>

#include "framework/crdt/detail/utf8.h"
#include "framework/crdt/document.h"
#include "framework/crdt/text_diff.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

std::string to_utf8(const std::u32string& text) {
  std::string out;
  for (char32_t value : text) {
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (value >> 18)));
      out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return out;
}

// The text store answers every range of code points, across its every-64th-code-point marks,
// while ASCII only and once wider characters arrive.
TEST(TextTest, Utf8StoreAnswersEveryRangeOfCodePoints) {
  const std::vector<std::u32string> pieces = {U"ab", U"c", U"é", U"€x", U"😀", U"defgh"};
  detail::Utf8Text store;
  std::u32string model;
  for (std::size_t step = 0; model.size() < 200; ++step) {
    // ASCII only for the first 70 code points: the fast path, then the marks.
    const std::u32string& piece =
        model.size() < 70 ? pieces[step % 2] : pieces[step % pieces.size()];
    store.append(to_utf8(piece));
    model += piece;
  }
  ASSERT_EQ(store.size(), model.size());
  for (std::size_t first = 0; first <= model.size(); ++first) {
    for (std::size_t count = 0; first + count <= model.size(); ++count) {
      std::string out = "<";
      store.copy(first, count, out);
      ASSERT_EQ(out, "<" + to_utf8(model.substr(first, count))) << first << "+" << count;
    }
  }
}

TEST(TextTest, SequentialEditingMatchesAStringModel) {
  std::mt19937 random(7);
  const std::u32string alphabet = U"abcdefgh é€😀\n";
  Document document;
  auto text = *document.put_object(root, "t", ObjectKind::Text);
  std::u32string model;
  auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound)(random);
  };
  std::size_t cursor = 0;
  for (int step = 0; step < 4000; ++step) {
    // Mostly typing and backspacing near a cursor, sometimes a jump or a paste.
    if (pick(20) == 0) {
      cursor = pick(model.size());
    }
    cursor = std::min(cursor, model.size());
    std::size_t deleted = 0;
    std::u32string inserted;
    switch (pick(9)) {
      case 0:
      case 1:
        deleted = std::min<std::size_t>(cursor, 1 + pick(2));
        cursor -= deleted;
        break;
      case 2:
        deleted = pick(model.size() - cursor);
        for (std::size_t index = pick(12); index > 0; --index) {
          inserted.push_back(alphabet[pick(alphabet.size() - 1)]);
        }
        break;
      default:
        inserted.push_back(alphabet[pick(alphabet.size() - 1)]);
        break;
    }
    ASSERT_TRUE(document.splice_text(text, cursor, deleted, to_utf8(inserted)));
    model.replace(cursor, deleted, inserted);
    cursor += inserted.size();
    if (pick(3) == 0) {
      document.commit();
    }
    ASSERT_EQ(document.length(text), model.size()) << "step " << step;
    if (step % 97 == 0) {
      ASSERT_EQ(document.text(text), to_utf8(model)) << "step " << step;
    }
  }
  EXPECT_EQ(document.text(text), to_utf8(model));
  auto loaded = Document::load(document.save());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->text(text), to_utf8(model));
}

// Characters deleted one by one (backspace from the end, delete from the front) join into one
// deleted run; a replica that has not seen the deletions still inserts between them, and both
// replicas, and their saved copies, must place those insertions alike.
TEST(TextTest, InsertionsBetweenCharactersDeletedOneByOneConverge) {
  Document writer(ActorId{{1}});
  auto text = *writer.put_object(root, "t", ObjectKind::Text);
  for (char typed : std::string("abcdef")) {
    ASSERT_TRUE(writer.splice_text(text, *writer.length(text), 0, std::string(1, typed)));
    writer.commit();
  }
  Document other(ActorId{{2}});
  ASSERT_TRUE(other.apply_changes(writer.changes_since({})));
  auto shared = writer.heads();
  for (int backspace = 0; backspace < 4; ++backspace) {
    ASSERT_TRUE(writer.splice_text(text, *writer.length(text) - 1, 1, ""));
    writer.commit();
  }
  for (int forward = 0; forward < 2; ++forward) {
    ASSERT_TRUE(writer.splice_text(text, 0, 1, ""));
    writer.commit();
  }
  ASSERT_EQ(writer.text(text), "");
  ASSERT_TRUE(other.splice_text(text, 3, 0, "X"));  // after c
  ASSERT_TRUE(other.splice_text(text, 6, 0, "Y"));  // after e
  ASSERT_TRUE(other.splice_text(text, 1, 0, "W"));  // after a
  ASSERT_EQ(other.text(text), "aWbcXdeYf");
  ASSERT_TRUE(other.apply_changes(writer.changes_since(shared)));
  ASSERT_TRUE(writer.apply_changes(other.changes_since(shared)));
  EXPECT_EQ(writer.text(text), "WXY");
  EXPECT_EQ(other.text(text), "WXY");
  EXPECT_EQ(writer.heads(), other.heads());
  for (Document* replica : {&writer, &other}) {
    auto loaded = Document::load(replica->save());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->text(text), "WXY");
  }
}

struct DiffCase {
  std::string before;
  std::string after;
  std::size_t ops;  // changes made by the diffed splice: 0 when nothing differs
};

TEST(TextTest, DiffedSpliceTurnsTheTextIntoTheNewOne) {
  const std::vector<DiffCase> cases = {
      {"", "", 0},
      {"select 1", "select 1", 0},
      {"", "select", 1},
      {"select 1", "", 1},
      {"select 1", "select 12", 1},
      {"select 1", "delect 1", 1},
      {"aaa", "aaaa", 1},
      {"héllo wörld", "héllo wörld!", 1},
      {"€€€", "€x€", 1},
      {"😀😀", "😀a😀", 1},
      {"abc", "xyz", 1},
  };
  for (const DiffCase& entry : cases) {
    Document document;
    auto text = *document.put_object(root, "t", ObjectKind::Text);
    ASSERT_TRUE(document.splice_text(text, 0, 0, entry.before));
    document.commit();
    std::size_t before = document.history_size();
    ASSERT_TRUE(splice_text_diffed(document, text, entry.after));
    EXPECT_EQ(document.text(text), entry.after) << entry.before << " -> " << entry.after;
    document.commit();
    EXPECT_EQ(document.history_size() - before, entry.ops) << entry.before << " -> " << entry.after;
  }
}

TEST(TextTest, DiffedSpliceKeepsUnchangedCharactersInPlace) {
  // A peer's insertion inside the unchanged prefix survives a diffed rewrite of the end:
  // the rewrite must not have deleted and re-inserted the prefix.
  Document local(ActorId{{1}});
  auto text = *local.put_object(root, "t", ObjectKind::Text);
  ASSERT_TRUE(local.splice_text(text, 0, 0, "select 1"));
  Document peer(ActorId{{2}});
  ASSERT_TRUE(peer.apply_changes(local.changes_since({})));
  ASSERT_TRUE(peer.splice_text(text, 0, 0, "-- x\n"));
  ASSERT_TRUE(splice_text_diffed(local, text, "select 2"));
  ASSERT_TRUE(local.apply_changes(peer.changes_since({})));
  EXPECT_EQ(local.text(text), "-- x\nselect 2");
}

TEST(TextTest, DiffedSpliceRefusesInvalidUtf8AndBadObjects) {
  Document document;
  auto text = *document.put_object(root, "t", ObjectKind::Text);
  ASSERT_TRUE(document.splice_text(text, 0, 0, "keep"));
  for (std::string bad : {std::string("\xff"), std::string("ke\xc3"), std::string("\xed\xa0\x80"),
                          std::string("\xc0\xaf"), std::string("a\xf4\x90\x80\x80")}) {
    EXPECT_FALSE(splice_text_diffed(document, text, bad));
    EXPECT_EQ(document.text(text), "keep");
  }
  EXPECT_FALSE(splice_text_diffed(document, root, "x"));
}

TEST(TextTest, EverHeldRemembersDeletedCharactersAcrossReplicasAndSaves) {
  Document document(ActorId{{1}});
  auto text = *document.put_object(root, "t", ObjectKind::Text);
  EXPECT_EQ(document.ever_held(text), false);
  ASSERT_TRUE(document.splice_text(text, 0, 0, "x"));
  ASSERT_TRUE(document.splice_text(text, 0, 1, ""));
  EXPECT_EQ(document.length(text), 0u);
  EXPECT_EQ(document.ever_held(text), true);

  // What a collaborator typed and deleted counts on the replica that merged it, and after
  // the merged document was saved and loaded.
  Document peer(ActorId{{2}});
  ASSERT_TRUE(peer.apply_changes(document.changes_since({})));
  EXPECT_EQ(peer.ever_held(text), true);
  auto loaded = Document::load(peer.save());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->ever_held(text), true);

  auto fresh = *document.put_object(root, "u", ObjectKind::Text);
  EXPECT_EQ(Document::load(document.save())->ever_held(fresh), false);
  EXPECT_FALSE(document.ever_held(root));
}

}  // namespace
}  // namespace crdt
