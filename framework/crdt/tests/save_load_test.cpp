// Saving and loading: same values and heads back; damaged input refused with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "framework/crdt/detail/varint.h"
#include "framework/crdt/document.h"
#include "framework/crdt/tests/dump.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

Document sample_document() {
  Document document(ActorId{{9}});
  auto editor = *document.put_object(root, "editor", ObjectKind::Map);
  auto sql = *document.put_object(editor, "sql", ObjectKind::Text);
  EXPECT_TRUE(document.splice_text(sql, 0, 0, "select * from t; -- ünïcode 😀"));
  document.commit();
  EXPECT_TRUE(document.splice_text(sql, 7, 1, "id"));
  auto list = *document.put_object(root, "connections", ObjectKind::List);
  auto record = *document.insert_object(list, 0, ObjectKind::Map);
  EXPECT_TRUE(document.put(record, "port", Scalar{std::int64_t{-1}}));
  EXPECT_TRUE(document.put(record, "big", Scalar{std::uint64_t{1} << 63}));
  EXPECT_TRUE(document.put(record, "removed", Scalar{false}));
  EXPECT_TRUE(document.insert(list, 1, Scalar{std::string("x")}));
  EXPECT_TRUE(document.delete_at(list, 1));
  EXPECT_TRUE(document.delete_key(record, "big"));
  document.commit();
  return document;
}

// Where the history starts in a saved document. Layout: magic (5), version, from version 5 the
// count of changes after the state's (varint), state section length (varint), state section,
// then the history.
std::size_t history_start(const std::vector<std::uint8_t>& bytes) {
  detail::Reader reader{std::span(bytes).subspan(6)};
  if (bytes[5] >= 5) {
    reader.varint();
  }
  std::uint64_t length = reader.varint();
  return bytes.size() - reader.remaining() + static_cast<std::size_t>(length);
}

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream file(std::string(CRDT_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::uint8_t> history_of(const std::vector<std::uint8_t>& saved) {
  return {saved.begin() + static_cast<std::ptrdiff_t>(history_start(saved)), saved.end()};
}

TEST(SaveLoadTest, LoadGivesBackValuesHeadsAndHistory) {
  Document document = sample_document();
  auto saved = document.save();
  auto loaded = Document::load(saved, ActorId{{10}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->heads(), document.heads());
  EXPECT_EQ(loaded->changes_since({}), document.changes_since({}));
  EXPECT_EQ(loaded->actor(), (ActorId{{10}}));
  auto editor = std::get<ObjectRef>(*loaded->get(root, "editor"));
  auto sql = std::get<ObjectRef>(*loaded->get(editor.id, "sql"));
  EXPECT_EQ(loaded->text(sql.id), "select id from t; -- ünïcode 😀");
  auto list = std::get<ObjectRef>(*loaded->get(root, "connections"));
  EXPECT_EQ(loaded->length(list.id), 1u);
  auto record = std::get<ObjectRef>(*loaded->get(list.id, 0));
  EXPECT_EQ(loaded->get(record.id, "port"), Value{Scalar{std::int64_t{-1}}});
  EXPECT_EQ(loaded->get(record.id, "big"), Value{Nothing{}});
  auto same_actor = Document::load(saved, document.actor());
  ASSERT_TRUE(same_actor) << same_actor.error();
  EXPECT_EQ(same_actor->save(), saved);
  // The loaded copy keeps editing and merging like the original.
  ASSERT_TRUE(loaded->splice_text(sql.id, 0, 6, "SELECT"));
  ASSERT_TRUE(document.apply_changes(loaded->changes_since(document.heads())));
  EXPECT_EQ(document.text(sql.id), "SELECT id from t; -- ünïcode 😀");
}

// A document saved by the format that kept the history as one block (no tails) opens with the
// same values and history, and a save after a change appends to that block.
TEST(SaveLoadTest, DocumentOfTheStateFormatOpensAndTakesNewChanges) {
  auto saved = fixture("document_v3");
  ASSERT_EQ(saved.size(), 446u);
  ASSERT_EQ(saved[5], 3);
  Document original = sample_document();
  auto loaded = Document::load(saved, ActorId{{10}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(dump(*loaded), dump(original));
  EXPECT_EQ(loaded->heads(), original.heads());
  ASSERT_TRUE(loaded->put(root, "after", Scalar{true}));
  auto resaved = loaded->save();
  auto old_history = std::vector(
      saved.begin() + static_cast<std::ptrdiff_t>(history_start(saved)) + 4, saved.end());
  auto history = history_of(resaved);
  EXPECT_NE(std::search(history.begin(), history.end(), old_history.begin(), old_history.end()),
            history.end());
  auto reopened = Document::load(resaved);
  ASSERT_TRUE(reopened) << reopened.error();
  auto changes = reopened->changes_since({});
  ASSERT_EQ(changes.size(), original.history_size() + 1);
  EXPECT_EQ(std::vector(changes.begin(), changes.end() - 1), original.changes_since({}));
  EXPECT_EQ(reopened->get(root, "after"), Value{Scalar{true}});
}

TEST(SaveLoadTest, EmptyDocumentRoundTrips) {
  Document document;
  auto loaded = Document::load(document.save());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->heads().empty());
  EXPECT_EQ(loaded->keys(root), std::vector<std::string>{});
}

TEST(SaveLoadTest, DamagedInputIsRefusedWithAnError) {
  auto saved = sample_document().save();
  EXPECT_EQ(Document::load(std::vector<std::uint8_t>{}).error(), "not a saved document");
  auto other_version = saved;
  other_version[5] = 99;
  EXPECT_EQ(Document::load(other_version).error(), "unknown saved document version 99");
  for (std::size_t cut = 0; cut < saved.size(); cut += 7) {
    auto truncated = std::vector<std::uint8_t>(saved.begin(), saved.begin() + cut);
    EXPECT_FALSE(Document::load(truncated)) << "cut at " << cut;
  }
  for (std::size_t position = 6; position < saved.size(); ++position) {
    auto flipped = saved;
    flipped[position] ^= 0x10;
    auto loaded = Document::load(flipped);
    EXPECT_FALSE(loaded) << "flipped byte " << position;
  }
}

// Documents saved by earlier formats after one more change (a base and a tail behind it): the
// state holding every change (version 4), or not the last one (version 5, its runs stored run by
// run). Each opens with the same values and history, and after one more change saves in the
// current form.
TEST(SaveLoadTest, DocumentsOfEarlierFormatsWithTailsOpen) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint8_t version;
  };
  for (const Case& saved_case :
       {Case{"document_v4", 508, 4}, Case{"document_v5", 495, 5}, Case{"document_v6", 494, 6}}) {
    SCOPED_TRACE(saved_case.name);
    auto saved = fixture(saved_case.name);
    ASSERT_EQ(saved.size(), saved_case.size);
    ASSERT_EQ(saved[5], saved_case.version);
    Document original = sample_document();
    ASSERT_TRUE(original.put(root, "after", Scalar{true}));
    auto loaded = Document::load(saved, ActorId{{10}});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(dump(*loaded), dump(original));
    EXPECT_EQ(loaded->heads(), original.heads());
    EXPECT_EQ(loaded->changes_since({}), original.changes_since({}));
    ASSERT_TRUE(loaded->put(root, "later", Scalar{std::int64_t{5}}));
    auto resaved = loaded->save();
    EXPECT_EQ(resaved[5], 7);
    auto reopened = Document::load(resaved);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(dump(*reopened), dump(*loaded));
    EXPECT_EQ(reopened->heads(), loaded->heads());
    EXPECT_EQ(reopened->changes_since({}), loaded->changes_since({}));
  }
}

// Types `typed` (ASCII) at `at`, a change per character.
void typing(Document& document, ObjectId text, std::size_t at, std::string_view typed) {
  for (std::size_t index = 0; index < typed.size(); ++index) {
    ASSERT_TRUE(document.splice_text(text, at + index, 0, typed.substr(index, 1)));
    document.commit();
  }
}

// Deletes `times` characters one change each: backspace from before `at`, or forward at `at`.
void erasing(Document& document, ObjectId text, std::size_t at, std::size_t times, bool backward) {
  for (std::size_t index = 0; index < times; ++index) {
    ASSERT_TRUE(document.splice_text(text, backward ? at - index - 1 : at, 1, ""));
    document.commit();
  }
}

// The saved history stores runs of ops that continue one another, across changes and authors.
// Each kind of edit that starts, continues or breaks a run comes back as the very changes made
// (their hashes are checked on reading), applies to the same text, and mixed with the others.
TEST(SaveLoadTest, EveryKindOfRunOfEditsComesBackFromTheSavedHistory) {
  using Script = void (*)(Document&, Document&, ObjectId);
  struct Case {
    const char* name;
    Script script;
  };
  const Case cases[] = {
      {"typing at the end and at the front",
       [](Document& a, Document&, ObjectId text) {
         typing(a, text, 0, "hello");
         typing(a, text, 0, "ab");
         ASSERT_TRUE(a.splice_text(text, 7, 0, "é😀"));
         a.commit();
         typing(a, text, 9, "xy");
       }},
      {"backspace, then typing again where it stopped",
       [](Document& a, Document&, ObjectId text) {
         typing(a, text, 0, "hello world");
         erasing(a, text, 11, 5, true);
         typing(a, text, 6, "there");
         erasing(a, text, 3, 2, true);
       }},
      {"forward deletes, after typing and elsewhere",
       [](Document& a, Document&, ObjectId text) {
         typing(a, text, 0, "abcdefgh");
         erasing(a, text, 2, 3, false);
         typing(a, text, 1, "xy");
         erasing(a, text, 0, 2, false);
       }},
      {"pasted words, ranges deleted at once, and typing after them",
       [](Document& a, Document&, ObjectId text) {
         ASSERT_TRUE(a.splice_text(text, 0, 0, "select"));
         a.commit();
         typing(a, text, 6, " * from");
         ASSERT_TRUE(a.splice_text(text, 2, 4, "LECT"));
         a.commit();
         ASSERT_TRUE(a.splice_text(text, 3, 5, ""));
         a.commit();
         erasing(a, text, 3, 2, true);
         ASSERT_TRUE(a.splice_text(text, 1, 1, "xyz"));
         a.commit();
         typing(a, text, 4, "q");
       }},
      {"two writers typing and deleting side by side",
       [](Document& a, Document& b, ObjectId text) {
         typing(a, text, 0, "shared ");
         ASSERT_TRUE(b.apply_changes(a.changes_since({})));
         for (int round = 0; round < 4; ++round) {
           auto a_heads = a.heads();
           auto b_heads = b.heads();
           typing(a, text, a.text(text)->size(), "ab");
           typing(b, text, 0, "cd");
           erasing(b, text, 2, 1, true);
           erasing(a, text, 3, 1, false);
           ASSERT_TRUE(a.apply_changes(b.changes_since(b_heads)));
           ASSERT_TRUE(b.apply_changes(a.changes_since(a_heads)));
         }
       }},
      {"lists and maps between runs of typing",
       [](Document& a, Document&, ObjectId text) {
         auto list = *a.put_object(root, "list", ObjectKind::List);
         typing(a, text, 0, "ab");
         ASSERT_TRUE(a.insert(list, 0, Scalar{std::int64_t{1}}));
         ASSERT_TRUE(a.insert(list, 1, Scalar{std::string("two")}));
         ASSERT_TRUE(a.put(root, "key", Scalar{false}));
         a.commit();
         typing(a, text, 2, "cd");
         ASSERT_TRUE(a.delete_at(list, 0));
         erasing(a, text, 4, 1, true);
         ASSERT_TRUE(a.delete_key(root, "key"));
         typing(a, text, 3, "e");
       }},
  };
  for (const Case& edit : cases) {
    SCOPED_TRACE(edit.name);
    Document a(ActorId{{9}});
    Document b(ActorId{{4}});
    auto text = *a.put_object(root, "text", ObjectKind::Text);
    a.commit();
    ASSERT_TRUE(b.apply_changes(a.changes_since({})));
    edit.script(a, b, text);
    ASSERT_TRUE(a.apply_changes(b.changes_since({})));
    auto loaded = Document::load(a.save(), ActorId{{10}});
    ASSERT_TRUE(loaded) << loaded.error();
    auto changes = loaded->changes_since({});
    EXPECT_EQ(changes, a.changes_since({}));
    Document replica(ActorId{{3}});
    ASSERT_TRUE(replica.apply_changes(changes));
    EXPECT_EQ(dump(replica), dump(a));
    EXPECT_EQ(replica.heads(), a.heads());
  }
}

// Changes saved after the state are applied on opening, also when they name a change of the
// deferred history that is neither a head nor an actor's latest (a writer that forked early):
// opening then reads the history, and ends where the saving replica was.
TEST(SaveLoadTest, ChangesAfterTheSavedStateAreAppliedOnOpening) {
  Document writer(ActorId{{9}});
  auto text = *writer.put_object(root, "text", ObjectKind::Text);
  ASSERT_TRUE(writer.splice_text(text, 0, 0, "ab"));
  writer.commit();
  Document forked(ActorId{{4}});
  ASSERT_TRUE(forked.apply_changes(writer.changes_since({})));
  for (int index = 0; index < 5; ++index) {
    ASSERT_TRUE(writer.splice_text(text, 1, 0, "w"));
    writer.commit();
  }
  ASSERT_TRUE(forked.splice_text(text, 2, 0, "F"));
  auto opened = Document::load(writer.save(), writer.actor());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->apply_changes(forked.changes_since(writer.heads())));
  ASSERT_TRUE(opened->splice_text(text, 0, 0, "x"));
  auto saved = opened->save();
  ASSERT_EQ(saved[6], 2) << "two changes after the saved state";
  auto reopened = Document::load(saved, ActorId{{10}});
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(reopened->text(text), "xawwwwwbF");
  EXPECT_EQ(dump(*reopened), dump(*opened));
  EXPECT_EQ(reopened->heads(), opened->heads());
  EXPECT_EQ(reopened->changes_since({}), opened->changes_since({}));
}

// A saved document whose history section is intact (its checksum matches) but belongs to
// another document: the state opens, and the history is found wrong only when it is read.
// Nothing crashes; the unreadable history is simply not there.
// The state of one document with the history of another: the state opens alone, and a state
// whose text lies in its own history's text is refused with a history lacking it.
TEST(SaveLoadTest, AHistoryThatDoesNotLeadToTheSavedHeadsIsNotUsed) {
  Document document(ActorId{{9}});
  auto list = *document.put_object(root, "list", ObjectKind::List);
  ASSERT_TRUE(document.insert(list, 0, Scalar{std::string("kept")}));
  ASSERT_TRUE(document.put(root, "number", Scalar{std::int64_t{7}}));
  Document other(ActorId{{3}});
  ASSERT_TRUE(other.put(root, "other", Scalar{true}));
  auto other_saved = other.save();
  auto mixed_with_other = [&](const std::vector<std::uint8_t>& saved) {
    std::vector<std::uint8_t> mixed(
        saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(history_start(saved)));
    mixed.insert(mixed.end(),
                 other_saved.begin() + static_cast<std::ptrdiff_t>(history_start(other_saved)),
                 other_saved.end());
    return mixed;
  };
  EXPECT_FALSE(Document::load(mixed_with_other(sample_document().save())));
  auto loaded = Document::load(mixed_with_other(document.save()), ActorId{{10}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(dump(*loaded), dump(document));
  EXPECT_EQ(loaded->heads(), document.heads());
  EXPECT_TRUE(loaded->changes_since({}).empty());
  EXPECT_TRUE(loaded->changes_since(other.heads()).empty());
  // Editing on the saved heads still works.
  ASSERT_TRUE(loaded->put(root, "after", Scalar{true}));
  EXPECT_EQ(loaded->changes_since({}).size(), 1u);
  // Saving keeps the state (and the unusable history as it was).
  auto resaved = Document::load(loaded->save());
  ASSERT_TRUE(resaved) << resaved.error();
  EXPECT_EQ(resaved->get(root, "after"), Value{Scalar{true}});
  EXPECT_EQ(resaved->heads(), loaded->heads());
}

// The saved state reads the visible text from the history's text (every element the history's
// base inserted, in document order): texts of concurrent writers, in several objects, come back
// whole, edited after opening and saved again too, and so does every change.
TEST(SaveLoadTest, TextsOfConcurrentWritersComeBackFromTheHistorysText) {
  Document first(ActorId{{1}});
  auto one = *first.put_object(root, "one", ObjectKind::Text);
  auto two = *first.put_object(root, "two", ObjectKind::Text);
  ASSERT_TRUE(first.splice_text(one, 0, 0, "ab"));
  ASSERT_TRUE(first.splice_text(two, 0, 0, "żółw"));
  Document second(ActorId{{2}});
  ASSERT_TRUE(second.apply_changes(first.changes_since({})));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(first.splice_text(one, 1, 0, "xy"));
    ASSERT_TRUE(second.splice_text(one, 1, 1, "ü"));
    ASSERT_TRUE(second.splice_text(two, 2, 0, "😀"));
    first.commit();
    second.commit();
    ASSERT_TRUE(first.apply_changes(second.changes_since(first.heads())));
    ASSERT_TRUE(second.apply_changes(first.changes_since(second.heads())));
  }
  auto opened = Document::load(first.save(), first.actor());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(dump(*opened), dump(first));
  EXPECT_EQ(opened->changes_since({}), first.changes_since({}));
  for (int keystroke = 0; keystroke < 70; ++keystroke) {
    ASSERT_TRUE(opened->splice_text(keystroke % 2 == 0 ? one : two, 1, keystroke % 3 == 0, "é"));
    opened->commit();
  }
  auto reopened = Document::load(opened->save(), first.actor());
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(dump(*reopened), dump(*opened));
  EXPECT_EQ(reopened->changes_since({}), opened->changes_since({}));
}

// A document opened from its saved form and saved again after one keystroke writes its saved
// state and history back byte for byte and adds only the new change. Saved and reopened after every
// keystroke (more keystrokes than the first save held) it keeps appending, is written anew once
// the appended changes outgrow what was saved before them, and gives back every change.
TEST(SaveLoadTest, SavingAfterAChangeAppendsOnlyTheChange) {
  Document document(ActorId{{9}});
  auto text = *document.put_object(root, "text", ObjectKind::Text);
  for (int index = 0; index < 200; ++index) {
    ASSERT_TRUE(document.splice_text(text, static_cast<std::size_t>(index), 0, "ab"));
    document.commit();
  }
  auto first = document.save();
  auto opened = Document::load(first, document.actor());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->splice_text(text, 0, 0, "é"));
  auto second = opened->save();
  auto old_history = history_of(first);
  auto new_history = history_of(second);
  ASSERT_GT(new_history.size(), old_history.size());
  EXPECT_TRUE(std::equal(old_history.begin(), old_history.end(), new_history.begin()));
  EXPECT_LT(new_history.size() - old_history.size(), 80u);
  // The state is written back too: only the count of the changes after it (byte 6) differs.
  EXPECT_EQ(first[6], 0);
  EXPECT_EQ(second[6], 1);
  auto state_of = [](const std::vector<std::uint8_t>& saved, std::size_t history_size) {
    return std::vector(saved.begin() + 7, saved.end() - static_cast<std::ptrdiff_t>(history_size));
  };
  EXPECT_EQ(state_of(first, old_history.size()), state_of(second, new_history.size()));
  // Each stored byte of the new part is checked when opening.
  for (std::size_t position = second.size() - (new_history.size() - old_history.size());
       position < second.size(); ++position) {
    auto flipped = second;
    flipped[position] ^= 0x04;
    EXPECT_FALSE(Document::load(flipped)) << "flipped byte " << position;
  }

  auto expected = document.changes_since({});
  auto reopened = Document::load(second, document.actor());
  ASSERT_TRUE(reopened) << reopened.error();
  for (int keystroke = 0; keystroke < 260; ++keystroke) {
    ASSERT_TRUE(reopened->splice_text(text, 1, keystroke % 3 == 0 ? 1 : 0, "x"));
    auto saved = reopened->save();
    if (keystroke < 150) {
      // Still appended after the saved history; the tails stay few and small.
      auto history = history_of(saved);
      EXPECT_TRUE(std::equal(old_history.begin(), old_history.end(), history.begin()));
      EXPECT_LT(history.size() - old_history.size(), 80u + 45u * (keystroke + 1)) << keystroke;
    }
    reopened = Document::load(saved, document.actor());
    ASSERT_TRUE(reopened) << reopened.error();
  }
  auto replica = Document(ActorId{{3}});
  ASSERT_TRUE(replica.apply_changes(reopened->changes_since({})));
  EXPECT_EQ(replica.heads(), reopened->heads());
  EXPECT_EQ(replica.text(text), reopened->text(text));
  EXPECT_EQ(replica.history_size(), expected.size() + 261);
  EXPECT_EQ(reopened->changes_since(document.heads()).size(), 261u);
}

}  // namespace
}  // namespace crdt
