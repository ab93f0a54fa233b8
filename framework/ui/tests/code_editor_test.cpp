#include "framework/ui/code_editor.h"

#include <gtest/gtest.h>

#include "framework/crdt/document.h"

namespace wexo_ui {
namespace {

crdt::ObjectId make_text(crdt::Document& document) {
  return document.put_object(crdt::Document::root(), "sql", crdt::ObjectKind::Text).value();
}

void merge_into(crdt::Document& target, crdt::Document& source) {
  ASSERT_TRUE(target.apply_changes(source.changes_since(target.heads())).has_value());
}

TEST(CodeEditorTest, LocalEditsAndRemoteEditsMeetInTheDocument) {
  crdt::Document mine;
  const crdt::ObjectId text = make_text(mine);
  ASSERT_TRUE(mine.splice_text(text, 0, 0, "SELECT 1;").has_value());
  crdt::Document theirs;
  merge_into(theirs, mine);

  CodeEditor editor = CodeEditor::local().with_id("sql-editor").with_language("sql");
  editor.bind_text(mine, text);
  EXPECT_EQ(editor.text(), "SELECT 1;");
  EXPECT_FALSE(editor.take_dirty());

  editor.set_text("SELECT 12;");
  EXPECT_TRUE(editor.take_dirty());
  EXPECT_FALSE(editor.take_dirty());
  EXPECT_EQ(mine.text(text).value(), "SELECT 12;");

  ASSERT_TRUE(theirs.splice_text(text, 0, 0, "-- total\n").has_value());
  merge_into(mine, theirs);
  editor.pull();
  EXPECT_EQ(editor.text(), "-- total\nSELECT 12;");
  EXPECT_FALSE(editor.take_dirty()) << "a pull is not a local edit";

  merge_into(theirs, mine);
  EXPECT_EQ(theirs.text(text).value(), "-- total\nSELECT 12;");
}

TEST(CodeEditorTest, UnboundEditorKeepsItsTextLocally) {
  CodeEditor editor = CodeEditor::local();
  editor.set_text("SELECT 2;");
  editor.pull();
  EXPECT_EQ(editor.text(), "SELECT 2;");
  EXPECT_TRUE(editor.take_dirty());
}

}  // namespace
}  // namespace wexo_ui
