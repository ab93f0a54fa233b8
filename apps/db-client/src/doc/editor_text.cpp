#include "doc/editor_text.h"

#include <variant>

#include "doc/records.h"
#include "framework/crdt/text_diff.h"

namespace db_client {
namespace {

std::optional<crdt::ObjectId> lookup_object(const crdt::Document& document,
                                            const crdt::ObjectId& map, std::string_view key,
                                            crdt::ObjectKind kind) {
  const auto value = document.get(map, key);
  if (!value) {
    return std::nullopt;
  }
  return object_of_kind(*value, kind);
}

// The earlier form's root "editor" -> "sql" when both are there with their kinds.
std::optional<crdt::ObjectId> created_editor_text(const crdt::Document& document) {
  const auto editor =
      lookup_object(document, crdt::Document::root(), kEditorKey, crdt::ObjectKind::Map);
  if (!editor) {
    return std::nullopt;
  }
  return lookup_object(document, *editor, kEditorSqlKey, crdt::ObjectKind::Text);
}

// The editor text when it exists here.
std::optional<crdt::ObjectId> editor_text_object(const crdt::Document& document) {
  if (auto created = created_editor_text(document)) {
    return created;
  }
  return existing_named_root(document, kEditorTextRoot, crdt::ObjectKind::Text);
}

}  // namespace

crdt::ObjectId ensure_editor_text(crdt::Document& document) {
  if (auto created = created_editor_text(document)) {
    return *created;
  }
  return document.ensure_named_root(kEditorTextRoot, crdt::ObjectKind::Text);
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
