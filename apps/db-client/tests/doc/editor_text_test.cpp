/*
 * Tests the editor-text helpers over a CRDT document. Reading must never write. ensure_editor_text
 * reuses a text object stored under the editor map's sql key when one exists, and otherwise
 * returns the named root. Writing must leave exactly the new text, write nothing when the text is
 * unchanged, and keep concurrent edits at opposite ends of the text through a merge. Unchanged
 * document heads are the evidence that a call wrote nothing, and save/load round trips check that
 * what was written is read back from a reloaded copy.
 */
#include "doc/editor_text.h"

#include <gtest/gtest.h>

#include <string>

#include "doc/records.h"

namespace db_client {
namespace {

using crdt::Document;
using crdt::ObjectKind;

TEST(ReadEditorText, FreshDocumentReadsEmptyAndCreatesNothing) {
  Document document;
  // Heads are taken before the read so the comparison below proves the read added no change.
  const auto heads_before = document.heads();
  EXPECT_EQ(read_editor_text(document), "");
  EXPECT_EQ(document.heads(), heads_before);
  // No key under the root shows that reading did not create the editor object as a side effect.
  EXPECT_TRUE(document.keys(Document::root()).value().empty());
}

// A document of the earlier form keeps its editor text object; anything else under the old
// keys is left alone and the named root serves.
TEST(EnsureEditorText, KeepsTheEarlierFormsTextElseUsesTheNamedRoot) {
  // Each case builds a document shape with `shape` and gives the text that reading must return for
  // it.
  struct Case {
    const char* name;
    void (*shape)(Document&);
    const char* text;
  };
  const Case cases[] = {
      {"fresh", [](Document&) {}, ""},
      {"editor is a list",
       [](Document& d) { (void)d.put_object(Document::root(), kEditorKey, ObjectKind::List); }, ""},
      {"editor is a string",
       [](Document& d) { (void)d.put(Document::root(), kEditorKey, std::string("SELECT 1")); },
       ""},
      {"sql is a string",
       [](Document& d) {
         // An editor map whose sql key holds a plain string, not a text object, is not the earlier
         // form, so it reads as empty.
         const auto editor = d.put_object(Document::root(), kEditorKey, ObjectKind::Map).value();
         (void)d.put(editor, kEditorSqlKey, std::string("SELECT 1"));
       },
       ""},
      {"earlier form",
       [](Document& d) {
         const auto editor = d.put_object(Document::root(), kEditorKey, ObjectKind::Map).value();
         const auto sql = d.put_object(editor, kEditorSqlKey, ObjectKind::Text).value();
         (void)d.splice_text(sql, 0, 0, "SELECT 2");
       },
       "SELECT 2"},
  };
  // The id every case except the earlier form must resolve to.
  const auto named = Document::named_root(kEditorTextRoot, ObjectKind::Text);
  for (const Case& item : cases) {
    Document document;
    item.shape(document);
    EXPECT_EQ(read_editor_text(document), item.text) << item.name;
    const crdt::ObjectId text = ensure_editor_text(document);
    // Only the "earlier form" case keeps its own text object; every other shape ends on the named
    // root.
    EXPECT_EQ(text == named, std::string_view(item.name) != "earlier form") << item.name;
    EXPECT_EQ(document.text(text).value(), item.text) << item.name;

    // A second ensure must return the same id and leave heads unchanged, so repeated calls are
    // free.
    const auto heads = document.heads();
    EXPECT_EQ(ensure_editor_text(document), text) << item.name;
    EXPECT_EQ(document.heads(), heads) << item.name << ": a second call must write nothing";
    write_editor_text(document, "SELECT 3");
    // Saving and loading checks that the write lands in an object the reader finds again in a
    // reloaded copy.
    EXPECT_EQ(read_editor_text(Document::load(document.save()).value()), "SELECT 3") << item.name;
  }
}

TEST(WriteEditorText, LeavesExactlyTheNewText) {
  // The sequence grows, adds multi-byte UTF-8, shrinks to empty and grows from empty, so each
  // write must handle any length change from the text before it.
  const char* texts[] = {"SELECT 1", "SELECT 12", "-- ☃ naïve\nSELECT 'é'", "", "x"};
  Document document;
  for (const char* text : texts) {
    write_editor_text(document, text);
    EXPECT_EQ(read_editor_text(document), text);
  }
}

TEST(WriteEditorText, SameTextWritesNothing) {
  Document document;
  write_editor_text(document, "SELECT 1");
  const auto heads = document.heads();
  write_editor_text(document, "SELECT 1");
  EXPECT_EQ(document.heads(), heads);
}

TEST(WriteEditorText, ConcurrentEditsAtBothEndsMerge) {
  Document left;
  write_editor_text(left, "SELECT 1");
  // `right` starts as a copy of `left` with the same history, so both later edits branch from
  // "SELECT 1".
  Document right = Document::load(left.save()).value();

  write_editor_text(left, "-- mine\nSELECT 1");
  write_editor_text(right, "SELECT 1 + 2");
  // Each side takes the other's full history; the expected result holds both the prefix from left
  // and the suffix from right.
  ASSERT_TRUE(left.apply_changes(right.changes_since({})).has_value());
  ASSERT_TRUE(right.apply_changes(left.changes_since({})).has_value());
  EXPECT_EQ(read_editor_text(left), "-- mine\nSELECT 1 + 2");
  EXPECT_EQ(read_editor_text(right), read_editor_text(left));
}

}  // namespace
}  // namespace db_client
