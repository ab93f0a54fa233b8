// The shared SQL editor text: the named root text "editor.sql", which every replica names
// alike, so clients that first type into an empty workspace concurrently type into one text.
// Documents written before named roots hold it as root "editor" (a map) -> "sql" (a text
// object created by an operation); where that text exists it is the editor text, on every
// replica alike, and nothing creates the named root beside it.
// The editor text is the one part of the document the workspace writes directly; it is
// written as minimal splices so concurrent typing by collaborators merges cleanly.
#pragma once

#include <string>
#include <string_view>

#include "framework/crdt/document.h"

namespace db_client {

inline constexpr std::string_view kEditorKey = "editor";
inline constexpr std::string_view kEditorSqlKey = "sql";
inline constexpr std::string_view kEditorTextRoot = "editor.sql";

// The id of the editor text: the earlier form's root "editor" -> "sql" when it is there,
// else the named root, created here when missing.
crdt::ObjectId ensure_editor_text(crdt::Document& document);

// The whole editor text; empty when the map or the text is missing or a lookup fails.
// Never creates anything.
std::string read_editor_text(const crdt::Document& document);

// Whether the editor text ever held a character, counting what was deleted since: a text
// someone emptied on purpose answers true, one never typed into false. Never creates anything.
bool editor_text_ever_held(const crdt::Document& document);

// Makes the editor text equal to `new_text` with the smallest splices; the outcome of the
// splice is not examined.
void write_editor_text(crdt::Document& document, std::string_view new_text);

}  // namespace db_client
