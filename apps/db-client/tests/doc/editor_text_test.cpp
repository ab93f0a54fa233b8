#include "doc/editor_text.h"

#include <gtest/gtest.h>

#include <string>

#include "doc/records.h"

namespace db_client {
namespace {

using crdt::Document;
using crdt::ObjectKind;

std::optional<crdt::ObjectId> sql_text_object(const Document& document) {
  const auto editor = document.get(Document::root(), kEditorKey);
  if (!editor) {
    return std::nullopt;
  }
  const auto editor_map = object_of_kind(*editor, ObjectKind::Map);
  if (!editor_map) {
    return std::nullopt;
  }
  const auto sql = document.get(*editor_map, kEditorSqlKey);
  return sql ? object_of_kind(*sql, ObjectKind::Text) : std::nullopt;
}

TEST(ReadEditorText, FreshDocumentReadsEmptyAndCreatesNothing) {
  Document document;
  const auto heads_before = document.heads();
  EXPECT_EQ(read_editor_text(document), "");
  EXPECT_EQ(document.heads(), heads_before);
  EXPECT_TRUE(document.keys(Document::root()).value().empty());
}

TEST(EnsureEditorText, ReplacesWhateverStandsInTheWay) {
  struct Case {
    const char* name;
    void (*shape)(Document&);
  };
  const Case cases[] = {
      {"fresh", [](Document&) {}},
      {"editor is a list",
       [](Document& d) { (void)d.put_object(Document::root(), kEditorKey, ObjectKind::List); }},
      {"editor is a text",
       [](Document& d) { (void)d.put_object(Document::root(), kEditorKey, ObjectKind::Text); }},
      {"editor is a string",
       [](Document& d) { (void)d.put(Document::root(), kEditorKey, std::string("SELECT 1")); }},
      {"sql is a string",
       [](Document& d) {
         const auto editor = d.put_object(Document::root(), kEditorKey, ObjectKind::Map).value();
         (void)d.put(editor, kEditorSqlKey, std::string("SELECT 1"));
       }},
      {"sql is a map",
       [](Document& d) {
         const auto editor = d.put_object(Document::root(), kEditorKey, ObjectKind::Map).value();
         (void)d.put_object(editor, kEditorSqlKey, ObjectKind::Map);
       }},
  };
  for (const Case& item : cases) {
    Document document;
    item.shape(document);
    EXPECT_EQ(read_editor_text(document), "") << item.name;
    const crdt::ObjectId text = ensure_editor_text(document);
    EXPECT_EQ(sql_text_object(document), text) << item.name;
    EXPECT_EQ(document.text(text).value(), "") << item.name;

    const auto heads = document.heads();
    EXPECT_EQ(ensure_editor_text(document), text) << item.name;
    EXPECT_EQ(document.heads(), heads) << item.name << ": a second call must write nothing";
  }
}

TEST(WriteEditorText, LeavesExactlyTheNewText) {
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
  Document right = Document::load(left.save()).value();

  write_editor_text(left, "-- mine\nSELECT 1");
  write_editor_text(right, "SELECT 1 + 2");
  ASSERT_TRUE(left.apply_changes(right.changes_since({})).has_value());
  ASSERT_TRUE(right.apply_changes(left.changes_since({})).has_value());
  EXPECT_EQ(read_editor_text(left), "-- mine\nSELECT 1 + 2");
  EXPECT_EQ(read_editor_text(right), read_editor_text(left));
}

}  // namespace
}  // namespace db_client
