#include "doc/editor_text.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "doc/records.h"
#include "framework/crdt/text_diff.h"

namespace db_client {
namespace {

// Creating the editor objects cannot fail on a document the library keeps consistent; a
// failure means the document is broken beyond what the workspace can repair.
[[noreturn]] void end_process(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

std::optional<crdt::ObjectId> lookup_object(const crdt::Document& document,
                                            const crdt::ObjectId& map, std::string_view key,
                                            crdt::ObjectKind kind) {
  const auto value = document.get(map, key);
  if (!value) {
    return std::nullopt;
  }
  return object_of_kind(*value, kind);
}

// The id of root "editor" -> "sql" when both are there with their kinds.
std::optional<crdt::ObjectId> editor_text_object(const crdt::Document& document) {
  const auto editor =
      lookup_object(document, crdt::Document::root(), kEditorKey, crdt::ObjectKind::Map);
  if (!editor) {
    return std::nullopt;
  }
  return lookup_object(document, *editor, kEditorSqlKey, crdt::ObjectKind::Text);
}

}  // namespace

crdt::ObjectId ensure_editor_text(crdt::Document& document) {
  auto editor = lookup_object(document, crdt::Document::root(), kEditorKey, crdt::ObjectKind::Map);
  if (!editor) {
    auto created = document.put_object(crdt::Document::root(), kEditorKey, crdt::ObjectKind::Map);
    if (!created) {
      end_process("put_object editor on root never fails");
    }
    editor = *created;
  }
  if (auto text = lookup_object(document, *editor, kEditorSqlKey, crdt::ObjectKind::Text)) {
    return *text;
  }
  auto created = document.put_object(*editor, kEditorSqlKey, crdt::ObjectKind::Text);
  if (!created) {
    end_process("put_object sql text never fails");
  }
  return *created;
}

std::string read_editor_text(const crdt::Document& document) {
  const auto text = editor_text_object(document);
  return text ? document.text(*text).value_or(std::string()) : std::string();
}

bool editor_text_ever_held(const crdt::Document& document) {
  const auto text = editor_text_object(document);
  return text && document.ever_held(*text).value_or(false);
}

void write_editor_text(crdt::Document& document, std::string_view new_text) {
  const crdt::ObjectId text = ensure_editor_text(document);
  // A refused splice (invalid UTF-8) leaves the previous text, which is what a reader sees.
  (void)crdt::splice_text_diffed(document, text, new_text);
}

}  // namespace db_client
